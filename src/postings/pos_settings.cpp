/*
 * Builds the settings for POS postings from one section of the configuration. Read fills the whole
 * structure in one go, and the helpers above it apply the defaults. Gratuities and expenses share
 * one reader, which puts a prefix before each key.
 */
#include "postings/pos_settings.h"

#include "base/text/xstream.h"
#include "db/sql_config.h"

namespace orvan {
namespace {

constexpr std::string_view Section = "PosPosting";
// Stands in for both package texts and the debitor text when the configuration has none.
constexpr std::string_view ReceiptReference = "$OD lt. Beleg Nr.: $IN";
constexpr int DefaultProductGroup = 99;
constexpr int DefaultCashPayment = 1;

/// A stored 0 means the default too.
int ReadNumber(const TSQLConfig& config, std::string_view key, int fallback = 0) {
    const auto number = config.GetValue<uint32_t>(Section, key);
    // Tested for "not 0" because a large number turns negative in the cast: 3000000000 becomes
    // -1294967296 and is still a given number.
    return number != 0 ? static_cast<int>(number) : fallback;
}

TGratuitySettings ReadGratuitySettings(const TSQLConfig& config, std::string_view prefix) {
    // The prefix completes the key, so "Expenses" reads "ExpensesAsTAAAlsoInPPL3". The stored
    // number is cast unchecked and may lie outside the named modes; a 5 is turned into
    // CashReduction below.
    const TGratuityMode mode{config.GetValue<int>(Section, Concat(prefix, "AsTAAAlsoInPPL3"))};
    return {.ProductGroup = ReadNumber(config, Concat(prefix, "ProductGroup"), DefaultProductGroup),
            .TaxReference = ReadNumber(config, Concat(prefix, "TaxReference")),
            .AsTAAAlsoInPPL3 = mode > TGratuityMode::TaaAlways ? TGratuityMode::CashReduction : mode,
            .ExcludeFromPackage = config.GetBool(Section, Concat(prefix, "ExcludeFromPackage"))};
}

}  // namespace

TPosSettings TPosSettings::Read(const TSQLConfig& config) {
    const auto text = [&](std::string_view key, std::string_view fallback = {}) {
        return config.GetText(Section, key, fallback);
    };
    // Designated initializers must follow the order in which the header declares the fields, so a
    // new setting has to be inserted at the same place in both.
    return {
        .TemplateMainText = text("TemplateMainText"),
        .TemplateAdditionalText = text("TemplateAdditionalText"),
        .TemplateTransferPackageText = text("TemplateTransferPackageText", ReceiptReference),
        .TemplateNonTransferPackageText = text("TemplateNonTransferPackageText", ReceiptReference),
        .TemplatePaymentsMainText = text("TemplatePaymentsMainText"),
        .TemplatePaymentsAdditionalText = text("TemplatePaymentsAdditionalText", "IN $IN, PM $PM"),
        .TemplateDebterText = text("TemplateDebterText", ReceiptReference),
        .TemplateChargesMainText = text("TemplateChargesMainText"),
        .TemplateChargesAdditionalText = text("TemplateChargesAdditionalText", "IN $IN, PG $PG"),
        .TemplateArticleMainText = text("TemplateArticleMainText"),
        .TemplateArticleAdditionalText = text("TemplateArticleAdditionalText", "$PT"),
        .ShiftsWithIntervals = config.GetBool(Section, "ShiftsWithIntervals"),
        .CashRegistersFromOutlets = config.GetBool(Section, "CashRegistersFromOutlets"),
        .AdjustAccountingAmount = config.GetBool(Section, "AdjustAccountingAmount"),
        .LocalAmount = config.GetBool(Section, "LocalAmount"),
        .PosCashPayment = ReadNumber(config, "PosCashPayment", DefaultCashPayment),
        .PaymentExchangeTAA = ReadNumber(config, "PaymentExchangeTAA"),
        .Gratuities = ReadGratuitySettings(config, "Gratuities"),
        .Expenses = ReadGratuitySettings(config, "Expenses"),
    };
}

}  // namespace orvan
