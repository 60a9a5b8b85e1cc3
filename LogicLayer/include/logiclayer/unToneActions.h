#pragma once
// The instrument's tone generator and memory (validation mode, tones, the audiogram kept in the
// manufacturer data, the usage log) and the PC's calibrated tones.
#include "logiclayer/Json.h"
#include "logiclayer/unAnalysisTransaction.h"

vt::logic::Json DoPlayMode(vt::logic::Json& request);
vt::logic::Json DoPlayTone(vt::logic::Json& request);
vt::logic::Json DoPlayPureTone(vt::logic::Json& request,
                               const TAnalysisTransaction::PlayToneCallback& onPlayTone);
vt::logic::Json DoSetAudiotoAid(vt::logic::Json& request);
vt::logic::Json DoGetAudiofromAid(vt::logic::Json& request);
vt::logic::Json DoGetDataLog(vt::logic::Json& request);
