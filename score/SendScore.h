// Registering a score on the score server and reading its answer.
#pragma once

#include <string>
#include <vector>

// The score server's base URL (scheme and host, no trailing "/"):
// ZORVEX_SCORE_SERVER when set, else the built-in default.
std::string ScoreServerBase();

// The registration request: base + "/game/zorvex/GameSet.asp" with the
// area, name, mode (always 0), level and score, area and name
// percent-encoded byte by byte.
std::string BuildScoreUrl(const std::string& strAria, const std::string& strName, int nLevel, int nScore);

// The text to show from an answer page: the lines between the one holding
// "DATA_START" and the one holding "DATA_END" (neither at the very start of
// its line), trimmed, "<P>" turned into a line feed, blank ones left out,
// each followed by "\r\n"; "Err" when there is no such text.
std::string ScoreAnswerFromPage(const std::vector<std::string>& arrPageLines);

// The answer as a message box can take it: valid UTF-8 (see Utf8Lenient).
// The box itself (plat::MessageBox) replaces control characters and keeps
// what fits on the screen and in a player's patience.
std::string AnswerForMessageBox(const std::string& strAnswer);

// Sends the score and returns the text to show the player, made fit for a
// message box; never fails in any other way ("Err" covers an unreachable
// server as well).
std::string SendScore(const std::string& strAria, const std::string& strName, int nLevel, int nScore);
