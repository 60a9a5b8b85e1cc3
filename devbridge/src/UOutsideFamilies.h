#pragma once
// The families over the outside drivers, registered with the factory in one call.
namespace devbridge {

void RegisterOutsideFamilies();

}  // namespace devbridge
