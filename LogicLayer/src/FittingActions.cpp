/*
 * Enters the fitting actions into the caller's table by name, partly here and partly through
 * RegisterGuideActions and RegisterHostActions, which receive the same table.
 */
#include "logiclayer/FittingActions.h"

#include "logiclayer/unAutofit.h"
#include "logiclayer/unGuideGain.h"
#include "logiclayer/unHostServices.h"
#include "logiclayer/unProgramActions.h"
#include "logiclayer/unResponseActions.h"
#include "logiclayer/unToneActions.h"

namespace vt::logic {

void RegisterFittingActions(ActionTable& table, TAnalysisTransaction& transaction) {
    table.add("getResponseRange", DoGetResponseRange);
    table.add("getResponse", DoGetResponse);
    table.add("getNoise", DoGetNoise);
    table.add("getProgramType", DoGetProgramType);
    table.add("setProgramType", DoSetProgramType);
    table.add("getTarget", DoGetTarget);
    table.add("setMicRec", DoSetMicRec);
    table.add("autofit", DoAutofit);
    table.add("copyProgram", DoCopyProgram);
    table.add("setProgramNo", DoSetProgramNo);
    table.add("getProgramNo", DoGetProgramNo);
    table.add("setCurrentPg", DoSetCurrentPg);
    table.add("getCurrentPg", DoGetCurrentPg);
    table.add("changeProductID", DoChangeProductID);
    RegisterGuideActions(table);
    // This action needs the transaction's OnPlayTone besides the request, so a lambda makes the
    // two-argument call. It holds transaction by reference: the transaction must outlive the
    // table, and the OnPlayTone in place at the time of the call is the one used.
    table.add("playPureTone", [&transaction](Json& request) -> std::optional<Json> {
        return DoPlayPureTone(request, transaction.OnPlayTone);
    });
    table.add("playTone", DoPlayTone);
    table.add("playMode", DoPlayMode);
    table.add("setAudiotoAid", DoSetAudiotoAid);
    table.add("getAudiofromAid", DoGetAudiofromAid);
    table.add("getAutofitParam", DoGetAutofitParam);
    table.add("getDataLog", DoGetDataLog);
    RegisterHostActions(table);
}

}  // namespace vt::logic
