// Text from outside (a profile another program wrote, a server's answer)
// made fit for the toolkit, which shows nothing at all for a text that is
// not valid UTF-8.
#pragma once

#include <string>
#include <string_view>

// The text as valid UTF-8: valid sequences as they are, every other byte
// read as the Latin-1 character of the same value. Nothing is dropped, and
// a Latin-1 text (the likeliest foreign one) comes out right.
std::string Utf8Lenient(std::string_view bytes);
