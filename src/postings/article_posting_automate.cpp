#include "postings/article_posting_automate.h"

#include <utility>

#include "base/text/xstream.h"
#include "engine/dispatch/dispatcher.h"
#include "postings/pos_posting.h"
#include "postings/posting_command.h"

namespace orvan {

TArticlePostingAutomate::TArticlePostingAutomate(TDispatcher& dispatcher, int automateClass)
    : TSalesPostingAutomate(dispatcher, RequirePosPosting(dispatcher.GetContext(), "TArticlePostingAutomate"),
                            TAutomateNumber::ArticlePosting, automateClass, "article posting") {
    ShortenIdleTimeOfHelpers();
    OpenFailureLog();
}

void TArticlePostingAutomate::InitStates() {
    Accept({TMessageKind::ArticlePosting});
    AddPostingState();
}

void TArticlePostingAutomate::StartSale() {
    const uint32_t number = BufferedCommand.GetUInt(key::Article);
    if (number == 0)
        return Discard("missing or zero article number");
    // A reported article holds its postings until its block is released, as saving the articles does, even when it
    // appears meanwhile: the report stays true, and the next absence is reported again.
    if (WaitIfBlocked(TTargetKind::Article, static_cast<int>(number)))
        return;
    auto article = Tables->GetArticle(GetOutlet(), static_cast<int>(number));
    // An article that cannot be read is no article that is not defined.
    if (!article)
        return WaitForRead("the articles", article.Status().Error);
    if (!*article)
        return WaitForArticle(number);
    Article = **article;
    if (!WaitIfBlocked(TTargetKind::Target, Article.TAA) && !EnquireTANIfMissing())
        EnquireReservation();
}

void TArticlePostingAutomate::WaitForArticle(uint32_t number) {
    if (Dispatcher.GetBlockedPostings().BlockPosting(TTargetKind::Article, number)) {
        ReportProblem(Concat("For an article posting from device ", static_cast<uint32_t>(GetOutlet()),
                             " with article number ", number,
                             " no article is defined in the interface. Please create a corresponding article as soon "
                             "as possible because ALL further postings are blocked until this problem has been "
                             "solved."));
    }
    RetryLater();
}

void TArticlePostingAutomate::SendCharge(bool wrongGuest) {
    const int given = BufferedCommand.GetInt(key::Quantity);
    const int quantity = given != 0 ? given : 1;

    BeginPosting(pms::PostCharge, BufferedMessage->Client);
    AddUnsigned("ResNo", ChargedResNo);
    AddUnsigned("ExtRegister", GetOutlet());
    AddQuantity(quantity);
    AddField("Amount", Article.Charge.Format(true));
    AddUnsigned("TAA", Article.TAA);
    AddField("TAN", BufferedCommand.GetUInt(key::Tan));
    FinishRequest(ExpandArticleTexts(GetTextSource(), Article.Description), wrongGuest);

    // For "PostedItems". Set last, because it is no part of the request's summary.
    SetAmount(BufferedCommand, key::Total, Article.Charge * TAmount(quantity));
}

bool TArticlePostingAutomate::HandleRefusal(TPostingResult result) {
    if (result != TPostingResult::TaaMissing)
        return false;
    BlockMissingTaa(Article.TAA, Concat("an article posting with OL ", static_cast<uint32_t>(GetOutlet()), ", AN ",
                                        BufferedCommand.GetUInt(key::Article)));
    return true;
}

}  // namespace orvan
