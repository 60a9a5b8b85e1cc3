/*
 * Stamps a new configuration with the current tick count as LastAlive.
 */
#include "logiclayer/unUserConfig.h"

#include "logiclayer/ThreadTimer.h"

TUserConfig::TUserConfig() : LastAlive(vt::logic::GetTickCount()) {}
