#pragma once
// Fitting programs to the ear's target through the facade, and reading back what the fit chose.
#include "logiclayer/Json.h"

vt::logic::Json DoAutofit(vt::logic::Json& request);
// Fits, answers the fitted parameters, then asks the facade to put the previous ones back.
vt::logic::Json DoGetAutofitParam(vt::logic::Json& request);
