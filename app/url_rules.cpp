/*
 * Implements the URL box's rules on UTF-16 text, folding case for ASCII letters only. submitUrl
 * strips a leading prefix, checks the length and the slash, and publishes the URL to the context.
 * It then moves the URL to the top of the history through moveUrlToTop, which matches entries with
 * compareNoCase.
 */
#include "app/url_rules.h"

#include "app/app_context.h"

namespace {

constexpr char16_t kHttpPrefix[] = u"http://";
constexpr size_t kHttpPrefixLength = 7;

char16_t foldCase(char16_t unit) {
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
}

bool hasUnit(const char16_t* text, size_t length, size_t i) {
    // With length 0 the text is read up to its terminating zero; otherwise i is checked against
    // length.
    return length == 0 ? text[i] != 0 : i < length;
}

}  // namespace

size_t findHttpPrefix(const char16_t* text, size_t length) {
    if (length < kHttpPrefixLength) return length;
    for (size_t i = 0; i + kHttpPrefixLength <= length; ++i) {
        size_t k = 0;
        while (k < kHttpPrefixLength && foldCase(text[i + k]) == kHttpPrefix[k]) ++k;
        if (k == kHttpPrefixLength) return i;
    }
    return length;
}

int compareNoCase(const char16_t* a, size_t aLength, const char16_t* b, size_t bLength) {
    size_t i = 0;
    for (; hasUnit(a, aLength, i) && hasUnit(b, bLength, i); ++i) {
        const int difference = int(foldCase(a[i])) - int(foldCase(b[i]));
        // Example: "abc" and "ABd" fold to "abc" and "abd" and give 'c' - 'd' = -1.
        if (difference != 0) return difference;
    }
    if (hasUnit(a, aLength, i)) return 1;
    if (hasUnit(b, bLength, i)) return -1;
    return 0;
}

bool moveUrlToTop(StringList* history, const std::u16string& url) {
    for (size_t j = 0; j < history->size(); ++j) {
        const std::u16string& entry = (*history)[j];
        // Entries too long to have been typed are never matched.
        if (entry.size() != url.size() || entry.empty() || entry.size() >= kUrlLimitUnits) {
            continue;
        }
        if (compareNoCase(entry.data(), entry.size(), url.data(), url.size()) != 0) continue;
        if (j == 0) return false;
        history->erase(history->begin() + static_cast<std::ptrdiff_t>(j));
        // Only the first equal entry is taken out, and url goes in with the case just typed.
        break;
    }
    history->insert(history->begin(), url);
    return true;
}

UrlSubmission submitUrl(AppContext* context, std::u16string* editText, StringList* history) {
    UrlSubmission result{false, false, false};
    // The length is checked before the prefix goes, so the 255-unit bound applies to the text as
    // typed.
    if (editText->empty() || editText->size() >= kUrlLimitUnits) return result;
    if (findHttpPrefix(editText->data(), editText->size()) == 0) {
        editText->erase(0, kHttpPrefixLength);
        result.prefixRemoved = true;
    }
    // A host and port without any path are refused. The server URL is only
    // published once the text is accepted: a refused text must not become
    // the target of an attempt that is already pending.
    if (editText->find(u'/') == std::u16string::npos) return result;
    AppContext::setServerUrl(context, editText->c_str());
    AppContext::setFlags(context, ConnectWanted);
    result.connectRequested = true;
    if (moveUrlToTop(history, *editText)) {
        AppContext::setFlags(context, UrlHistoryChanged);
        result.historyChanged = true;
    }
    return result;
}
