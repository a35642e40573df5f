#pragma once

#include "db/sql_pos.h"
#include "postings/sales_posting_automate.h"

namespace orvan {

/// Charges an article of the table "Pos.Articles" to a guest.
class TArticlePostingAutomate final : public TSalesPostingAutomate {
public:
    TArticlePostingAutomate(TDispatcher& dispatcher, int automateClass);

private:
    void InitStates() override;
    void StartSale() override;
    void SendCharge(bool wrongGuest) override;
    bool HandleRefusal(TPostingResult result) override;

    void WaitForArticle(uint32_t number);

    TPosArticle Article;
};

}  // namespace orvan
