/*
 * Ties automate numbers to the classes that serve them, so that the dispatcher can build an
 * automate from its number alone.
 */
#include "postings/automates.h"

#include "engine/dispatch/dispatcher.h"
#include "postings/article_posting_automate.h"
#include "postings/follow_up_automates.h"
#include "postings/pbx_posting_automate.h"
#include "postings/pos_posting_automate.h"
#include "postings/simple_posting_automate.h"

namespace orvan {

void RegisterPostingAutomates(TDispatcher& dispatcher) {
    dispatcher.RegisterFactory<TPbxPostingAutomate>(TAutomateNumber::PbxPosting);
    dispatcher.RegisterFactory<TSimplePostingAutomate>(TAutomateNumber::SimplePosting);
    dispatcher.RegisterFactory<TArticlePostingAutomate>(TAutomateNumber::ArticlePosting);
    // One class serves both numbers, so each factory must tell the automate which of the two it
    // is.
    for (const int number : {TAutomateNumber::PosPosting, TAutomateNumber::PosGuestPosting}) {
        // The number is captured by value because the factory is called after the loop variable is
        // gone.
        dispatcher.RegisterFactory(number, [number](TDispatcher& owner, int automateClass) {
            return std::make_unique<TPosPostingAutomate>(owner, number, automateClass);
        });
    }

    dispatcher.RegisterFactory<TCheckoutReservationAutomate>(TAutomateNumber::CheckoutReservation);
    dispatcher.RegisterFactory<TAccountingAmountAdjustingAutomate>(TAutomateNumber::AccountingAmountAdjusting);
    dispatcher.RegisterFactory<TPackageCreationAutomate>(TAutomateNumber::PackageCreation);
}

}  // namespace orvan
