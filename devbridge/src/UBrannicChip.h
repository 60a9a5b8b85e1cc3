#pragma once
// Chip family of platform 9 over the Brannic driver, whose exports have plain names.
#include "UOutsideFamily.h"

namespace devbridge {

const TFamilyTraits& BrannicTraits();

class TBrannicOperation : public TPlainProductFamily {
public:
    explicit TBrannicOperation(const TPlainDriverTable& Table = BindBrannic());
};

}  // namespace devbridge
