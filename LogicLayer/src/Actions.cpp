// The action table, in the product's order. Each group registers its handlers here as it is
// built; an action without a handler yet answers the error reply like any unknown name.
#include "logiclayer/unAnalysisTransaction.h"

#include "logiclayer/DatabaseActions.h"
#include "logiclayer/DeviceActions.h"
#include "logiclayer/FittingActions.h"
#include "logiclayer/unNetDataTrans.h"
#include "logiclayer/unPublicLibrary.h"
#include "logiclayer/unRemoteTrans.h"
#include "logiclayer/unTransaction.h"
#include "logiclayer/wnMain.h"

namespace vt::logic {

void RegisterActions(TAnalysisTransaction& transaction) {
    ActionTable& table = transaction.Actions();
    // 1-2. Device and guided-gain actions; 4-7. tone, autofit, data-log and host actions.
    RegisterDeviceActions(table);
    RegisterFittingActions(table, transaction);
    // 3. Database actions.
    RegisterDatabaseActions(table);
    // 4-6. Host, tone, mail, upload, data-log actions.
    RegisterMailActions(table, transaction);
    // 7. Host actions.
    table.add("kill", [&transaction](Json&) -> std::optional<Json> {
        if (CurrentFromPeer) {
            WriteLog(" kill refused: the remote peer may not end the program");
            return std::nullopt;
        }
        if (transaction.OnKill) transaction.OnKill();
        return std::nullopt;
    });
    // 7-8. setRemoteInfo and the remote-fitting actions.
    RegisterRemoteActions(table, [&transaction] {
        return transaction.Owner ? transaction.Owner->PTPClient() : nullptr;
    });
    // 9-10. Net-database and Noah actions.
    RegisterNetDatabaseActions(table);
    RegisterNoahActions(table);
}

}  // namespace vt::logic
