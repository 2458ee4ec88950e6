// The server's HTML pages: plain, script-free, readable on a phone and with
// a screen reader. Every stored text is escaped.
#pragma once

#include <string>

#include "server/ScoreStore.h"

std::string HtmlEscape(const std::string& text);

// The answer to a registration: the message between the marker lines the
// game looks for. message is plain text, "<P>" between sentences.
std::string RegistrationPage(bool stored, const std::string& message);

// The result pages, "data" 1, 0 and 2; page counts from 1.
std::string BestPage(const Rows<ScoreRow>& rows, std::int64_t page, int pageSize);
std::string LatestPage(const Rows<ScoreRow>& rows, std::int64_t page, int pageSize);
std::string AriasPage(const Rows<AriaRow>& rows, std::int64_t page, int pageSize);

// A page with a heading and one paragraph (errors, "not found").
std::string MessagePage(const std::string& title, const std::string& text);

// Last page number of a list of total rows (1 for an empty list).
std::int64_t PageCount(std::int64_t total, int pageSize);
