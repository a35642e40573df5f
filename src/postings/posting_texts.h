#pragma once

#include <string_view>

#include "base/text/xstring.h"
#include "sql/read.h"

namespace orvan {

class TSQLPOS;
class TXmlFlags;
struct TPosSettings;

/// The free texts of one posting request, in UTF-8. They start as the operator's templates.
struct TPostingTexts {
    xstring Main;
    xstring Additional;
    xstring Debtor;  ///< Only for a payment.

    /// Puts the value in place of every "$" + `code`. A later call also replaces codes inside this value, so the order
    /// of the calls shows in the result.
    void Replace(std::string_view code, std::string_view value);
};

/// Where the values of a posting's texts come from.
struct TTextSource {
    const TXmlFlags& Command;
    int ResNo;  ///< The message's.
    const TPosSettings& Settings;
    const TSQLPOS& Tables;
};

/// The Command's own shift or, with ShiftsWithIntervals, the one that covers its time.
SQLite::TRead<int> FindShift(const TXmlFlags& command, const TPosSettings& settings, const TSQLPOS& tables);

// Each kind of posting has its own templates and codes. A code that it does not know stays in the text.

TPostingTexts ExpandChargeTexts(const TTextSource& source, int taa);
TPostingTexts ExpandPaymentTexts(const TTextSource& source);
TPostingTexts ExpandSimpleTexts(const TTextSource& source);
TPostingTexts ExpandArticleTexts(const TTextSource& source, std::string_view articleDescription);

/// The text of the package that this posting closes, trimmed. Empty means that no package is wanted.
xstring ExpandPackageText(const TTextSource& source, bool guestPosting, bool isCharge);

}  // namespace orvan
