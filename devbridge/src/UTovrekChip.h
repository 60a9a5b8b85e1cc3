#pragma once
// Chip family of platform 7 over the Tovrek driver: four compression channels, twelve bands,
// the plain driver calls under the prefix Tovrek_.
#include "UOutsideFamily.h"

namespace devbridge {

const TFamilyTraits& TovrekTraits();

class TTovrekOperation : public TPlainProductFamily {
public:
    explicit TTovrekOperation(const TPlainDriverTable& Table = BindTovrek());
};

}  // namespace devbridge
