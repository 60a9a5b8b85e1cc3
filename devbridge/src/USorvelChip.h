#pragma once
// Chip family of platform 10 over the Sorvel driver: eight compression channels, program-type
// rules by the instrument's algorithm version, validation mode, tones and the data log.
#include "UOutsideFamily.h"

namespace devbridge {

const TFamilyTraits& SorvelTraits();

class TSorvelOperation : public TPlainDriverFamily {
public:
    explicit TSorvelOperation(const TPlainDriverTable& Table = BindSorvel());

    std::int16_t GetParam(const char* Name, void*& Address, std::int32_t& Count) override;
    std::int16_t GetParamDetail(const char* Name, TPA*& Address) override;
    std::int16_t GetFRArray(std::int32_t Level, std::span<std::int16_t> Points,
                            std::int32_t Side) override;
    std::int16_t SetValidationMode(std::int32_t Mode) override;
    std::int16_t PlayTone(std::int16_t Frequency, std::int16_t Level,
                          std::int16_t Duration) override;
    std::int16_t GetDataLog(TDataLogStruct* Log) override;
    std::int16_t ReadParam() override;

    // The instrument's algorithm version; it selects input labels and program-type rules.
    std::int16_t AlgVerMajor();

protected:
    void ReadProduct(TParamKind Kind) override;
    void WriteProduct(TParamKind Kind) override;

private:
    // Params and Config hold this instrument's blocks: a read of it filled them.
    bool BlocksRead = false;
    // Version 4 instruments name three inputs "NULL" and have two fewer.
    void InputMuxDetail(const char* Name);
};

}  // namespace devbridge
