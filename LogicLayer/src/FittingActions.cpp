#include "logiclayer/FittingActions.h"

#include "logiclayer/unAutofit.h"
#include "logiclayer/unGuideGain.h"
#include "logiclayer/unHostServices.h"
#include "logiclayer/unProgramActions.h"
#include "logiclayer/unResponseActions.h"
#include "logiclayer/unToneActions.h"

namespace vt::logic {

namespace {

template <Json (*Handler)(Json&)>
std::optional<Json> Answer(Json& request) {
    return Handler(request);
}

}  // namespace

void RegisterFittingActions(ActionTable& table, TAnalysisTransaction& transaction) {
    table.add("getResponseRange", Answer<DoGetResponseRange>);
    table.add("getResponse", Answer<DoGetResponse>);
    table.add("getNoise", DoGetNoise);
    table.add("getProgramType", Answer<DoGetProgramType>);
    table.add("setProgramType", Answer<DoSetProgramType>);
    table.add("getTarget", Answer<DoGetTarget>);
    table.add("setMicRec", Answer<DoSetMicRec>);
    table.add("autofit", Answer<DoAutofit>);
    table.add("copyProgram", Answer<DoCopyProgram>);
    table.add("setProgramNo", Answer<DoSetProgramNo>);
    table.add("getProgramNo", Answer<DoGetProgramNo>);
    table.add("setCurrentPg", Answer<DoSetCurrentPg>);
    table.add("getCurrentPg", Answer<DoGetCurrentPg>);
    table.add("changeProductID", Answer<DoChangeProductID>);
    RegisterGuideActions(table);
    table.add("playPureTone", [&transaction](Json& request) -> std::optional<Json> {
        return DoPlayPureTone(request, transaction.OnPlayTone);
    });
    table.add("playTone", Answer<DoPlayTone>);
    table.add("playMode", Answer<DoPlayMode>);
    table.add("setAudiotoAid", Answer<DoSetAudiotoAid>);
    table.add("getAudiofromAid", Answer<DoGetAudiofromAid>);
    table.add("getAutofitParam", Answer<DoGetAutofitParam>);
    table.add("getDataLog", Answer<DoGetDataLog>);
    RegisterHostActions(table);
}

}  // namespace vt::logic
