#pragma once
// Programs of a hearing aid: their types, copies between programs and ears, how many there are,
// which one is current, and the product id.
#include "logiclayer/Json.h"

vt::logic::Json DoGetProgramType(vt::logic::Json& request);
vt::logic::Json DoSetProgramType(vt::logic::Json& request);
vt::logic::Json DoCopyProgram(vt::logic::Json& request);
vt::logic::Json DoSetProgramNo(vt::logic::Json& request);
vt::logic::Json DoGetProgramNo(vt::logic::Json& request);
vt::logic::Json DoSetCurrentPg(vt::logic::Json& request);
vt::logic::Json DoGetCurrentPg(vt::logic::Json& request);
vt::logic::Json DoChangeProductID(vt::logic::Json& request);
