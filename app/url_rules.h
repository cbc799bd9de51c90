// The URL box's rules: how a typed server URL is accepted, normalised and
// put into the history. The history is kept most recent first, and that
// order is what is stored.
#pragma once

#include <cstddef>
#include <string>

#include "store/record_store.h"

struct AppContext;

// A submitted text must be shorter than this many UTF-16 units.
inline constexpr size_t kUrlLimitUnits = 256;
inline constexpr char16_t kDefaultServerUrl[] = u"127.0.0.1:9000/test/";

// Index of the first "http://" in text (ASCII letters in any case), or
// length when there is none.
size_t findHttpPrefix(const char16_t* text, size_t length);

// 0 when the texts are equal with A-Z folded to a-z, otherwise the sign of
// the first difference (a shorter text that is a prefix sorts first). A
// length of 0 means the text runs to its terminating zero.
int compareNoCase(const char16_t* a, size_t aLength, const char16_t* b, size_t bLength);

// Moves url to the top of the history: an entry equal to it without regard
// to case is taken out unless it already is the first, and url goes in at
// the top. Returns true when the history changed.
bool moveUrlToTop(StringList* history, const std::u16string& url);

struct UrlSubmission {
    bool prefixRemoved;     // editText lost a leading "http://"
    bool connectRequested;  // serverUrl was set and ConnectWanted raised
    bool historyChanged;    // UrlHistoryChanged was raised
};

// Enter in the URL box, or the connect button: normalises editText in place
// (a leading "http://" goes), and when the text is acceptable (1 to 255
// units, with a "/") publishes it as the server URL, asks for a connection
// and puts it at the top of the history. Neither looks at nor changes the
// connection state beyond ConnectWanted.
UrlSubmission submitUrl(AppContext* context, std::u16string* editText, StringList* history);
