/*
 * Gives a chip family its fallback behaviour and the handling of its driver records, and keeps the
 * process-wide table of family creators. A family overrides the operations it supports, and the
 * rest refuse with one shared code. Storing, swapping, restoring and copying records rest on three
 * hooks, Block, BackupBlock and SendBlock, through which they reach the memory and the driver of
 * the family. CreateOperation finds only creators registered beforehand and stamps the family code
 * into the new object. Two helpers at the end unpack product numbers.
 */
#include "UBasicClass.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

TChipOperation::TChipOperation() = default;
TChipOperation::~TChipOperation() = default;

namespace {
constexpr std::int16_t notOffered = static_cast<std::int16_t>(rcNotAvailable);
}

std::int16_t TChipOperation::SetInterfaceType(std::int32_t) {
    return notOffered;
}
std::int16_t TChipOperation::SetRLChannel(std::int32_t) {
    return notOffered;
}
std::int16_t TChipOperation::Initialize() {
    return notOffered;
}
// Rec is left as the caller passed it, so its contents mean nothing unless the result code is
// checked first.
std::int16_t TChipOperation::Detect(TDetectRec&) {
    return notOffered;
}
std::int16_t TChipOperation::AudioOn() {
    return notOffered;
}
std::int16_t TChipOperation::Mute() {
    return notOffered;
}
std::int16_t TChipOperation::SetParam(std::span<const TParamRec>) {
    return notOffered;
}
std::int16_t TChipOperation::SetAllParam() {
    return notOffered;
}
std::int16_t TChipOperation::WriteParam(std::int32_t) {
    return notOffered;
}
// Neither Address nor Count is written here. A caller must test the code before using them, or it
// reads whatever its own variables held.
std::int16_t TChipOperation::GetParam(const char*, void*&, std::int32_t&) {
    return notOffered;
}
std::int16_t TChipOperation::GetParamDetail(const char*, TPA*&) {
    return notOffered;
}
std::int16_t TChipOperation::ReadParam() {
    return notOffered;
}
std::int16_t TChipOperation::ReadParamOnly() {
    return notOffered;
}
std::int16_t TChipOperation::SaveParam() {
    return notOffered;
}
std::int16_t TChipOperation::SetMicResponse(std::span<const std::int32_t>) {
    return notOffered;
}
std::int16_t TChipOperation::SetRecResponse(std::span<const std::int32_t>) {
    return notOffered;
}
std::int16_t TChipOperation::GetFRArray(std::int32_t, std::span<std::int16_t>, std::int32_t) {
    return notOffered;
}
std::int16_t TChipOperation::Reserved() {
    return notOffered;
}
std::int16_t TChipOperation::TestTone(std::int32_t, std::int32_t, std::int32_t) {
    return notOffered;
}
std::int16_t TChipOperation::GetTinnitusFR(std::span<std::int32_t>) {
    return notOffered;
}
std::int16_t TChipOperation::Autofit(const TAutofitTarget&, std::int32_t) {
    return notOffered;
}
std::int16_t TChipOperation::Autofit2(const TAutofit2Target&, std::int32_t) {
    return notOffered;
}
std::int16_t TChipOperation::SetCurrentPg(std::int32_t) {
    return notOffered;
}
std::int16_t TChipOperation::GetCurrentPg(std::int16_t*) {
    return notOffered;
}
std::int16_t TChipOperation::SetProgramNo(std::int16_t) {
    return notOffered;
}
std::int16_t TChipOperation::GetProgramNo(std::int32_t*) {
    return notOffered;
}
std::int16_t TChipOperation::ChipClose() {
    return notOffered;
}
std::int16_t TChipOperation::Connected() {
    return notOffered;
}
std::int16_t TChipOperation::SetValidationMode(std::int32_t) {
    return notOffered;
}
std::int16_t TChipOperation::PlayTone(std::int16_t, std::int16_t, std::int16_t) {
    return notOffered;
}
std::int16_t TChipOperation::GetDataLog(TDataLogStruct*) {
    return notOffered;
}
std::int16_t TChipOperation::SetPlatformId(std::int32_t) {
    return notOffered;
}
// The guided adjustments from here to doOptimise leave Records untouched when a family lacks them.
std::int16_t TChipOperation::doLowGain(std::int16_t, std::span<TParamRec>) {
    return notOffered;
}
std::int16_t TChipOperation::doHighGain(std::int16_t, std::span<TParamRec>) {
    return notOffered;
}
std::int16_t TChipOperation::doHGainOver4K(std::int16_t, std::span<TParamRec>) {
    return notOffered;
}
std::int16_t TChipOperation::doHGainOver3K(std::int16_t, std::span<TParamRec>) {
    return notOffered;
}
std::int16_t TChipOperation::doOverallGain(std::int16_t, std::span<TParamRec>) {
    return notOffered;
}
std::int16_t TChipOperation::doMPO(std::int16_t, std::span<TParamRec>) {
    return notOffered;
}
std::int16_t TChipOperation::doLHGain(std::int16_t, std::span<TParamRec>) {
    return notOffered;
}
std::int16_t TChipOperation::doHHGain(std::int16_t, std::span<TParamRec>) {
    return notOffered;
}
std::int16_t TChipOperation::doFBCEnable(std::int16_t, std::span<TParamRec>) {
    return notOffered;
}
std::int16_t TChipOperation::doSetHGain(std::int16_t, std::span<TParamRec>) {
    return notOffered;
}
std::int16_t TChipOperation::doSetLGain(std::int16_t, std::span<TParamRec>) {
    return notOffered;
}
std::int16_t TChipOperation::doOptimise(std::int16_t, std::span<TParamRec>) {
    return notOffered;
}
std::int16_t TChipOperation::SetManfData(std::int16_t, std::int16_t,
                                         std::span<const std::int16_t>) {
    return notOffered;
}
std::int16_t TChipOperation::GetManfData(std::int16_t, std::int16_t, std::span<std::int16_t>) {
    return notOffered;
}

// An empty span is the sign for "no such block": PutBlock and SwapInBlock then refuse,
// RestoreBlock does nothing and CopyBlocksFrom skips the kind.
std::span<std::byte> TChipOperation::Block(TBlockKind) {
    return {};
}
// A family that overrides Block should override this too, with a span of the same size. Otherwise
// SwapInBlock answers rcNoChip and RestoreBlock has no effect.
std::span<std::byte> TChipOperation::BackupBlock(TBlockKind) {
    return {};
}
std::int16_t TChipOperation::SendBlock(TBlockKind, std::span<const std::byte>) {
    return notOffered;
}

// Only an exact size match is stored; shorter or longer data is refused whole. Nothing goes to the
// driver.
bool TChipOperation::PutBlock(TBlockKind Kind, std::span<const std::byte> Data) {
    auto own = Block(Kind);
    if (own.empty() || own.size() != Data.size()) return false;
    // memmove, because Data may be a view of this very block.
    std::memmove(own.data(), Data.data(), own.size());
    return true;
}

std::int16_t TChipOperation::SwapInBlock(TBlockKind Kind, std::span<const std::byte> Data) {
    auto own = Block(Kind);
    auto backup = BackupBlock(Kind);
    // All sizes are checked before the first copy, so a refusal leaves both the block and its
    // backup as they were.
    if (own.empty() || own.size() != Data.size() || backup.size() != own.size()) return rcNoChip;
    // The backup must be taken before the block is overwritten. It holds one state only: a second
    // swap without RestoreBlock in between replaces the first saved values. Data must not point
    // into the backup, which is overwritten before Data is read.
    std::memcpy(backup.data(), own.data(), own.size());
    std::memmove(own.data(), Data.data(), own.size());
    // The driver's code is passed on without a rollback. After a failed send the block still holds
    // the new values until the caller runs RestoreBlock.
    return SendBlock(Kind, own);
}

// Works in memory only: the driver is sent nothing. The backup stays intact, so restoring twice
// gives the same block.
void TChipOperation::RestoreBlock(TBlockKind Kind) {
    auto own = Block(Kind);
    auto backup = BackupBlock(Kind);
    if (!own.empty() && backup.size() == own.size())
        std::memcpy(own.data(), backup.data(), own.size());
}

bool TChipOperation::SameLayout(TChipOperation& Other) {
    // The class decides the record layouts; DllType can be rewritten by SetDllType.
    if (typeid(Other) != typeid(*this)) return false;
    // Compares sizes for each kind, not contents. A kind that both objects lack counts as equal, 0
    // against 0.
    for (TBlockKind kind : AllBlockKinds)
        if (Block(kind).size() != Other.Block(kind).size()) return false;
    return true;
}

bool TChipOperation::CopyBlocksFrom(TChipOperation& Other) {
    if (&Other == this) return true;
    // Checking the whole layout before the loop prevents a partial copy, where one kind has been
    // taken over and a later one is refused.
    if (!SameLayout(Other)) return false;
    for (TBlockKind kind : AllBlockKinds) {
        auto from = Other.Block(kind);
        // Empty kinds are skipped, since PutBlock would refuse them. It is a virtual call, so a
        // family's own way of storing a block applies to copies as well.
        if (!from.empty()) PutBlock(kind, from);
    }
    return true;
}

void TChipOperation::SetOptionLabels(const char* const* Table, std::int32_t High) {
    // High is the last index, not a count: High 6 gives 7 labels in 8 slots. A null Table or a
    // negative High gives 0 labels, and Detail.Labels still points just behind a valid count.
    const std::int32_t count = (Table && High >= 0) ? High + 1 : 0;
    LabelStore.assign(static_cast<std::size_t>(count) + 1, nullptr);
    // The caller finds the count in the four bytes just before the first label pointer.
    std::memcpy(reinterpret_cast<char*>(LabelStore.data() + 1) - sizeof(std::int32_t), &count,
                sizeof count);
    // Copies the pointers, not the texts, so the strings must outlive this object's use of them.
    std::copy_n(Table, count, LabelStore.begin() + 1);
    // Points into LabelStore, so the next SetOptionLabels call or the end of the object makes an
    // earlier copy of this pointer invalid.
    Detail.Labels = LabelStore.data() + 1;
}

namespace {
// A local static is built on first use, so a family may register from a static initialiser in
// another source file without depending on the order of initialisation.
std::array<TOperationCreator, FamilyCodeCount>& creators() {
    static std::array<TOperationCreator, FamilyCodeCount> table;
    return table;
}
bool validCode(std::int16_t Code) {
    return Code >= 0 && Code < FamilyCodeCount;
}
}  // namespace

std::unique_ptr<TChipOperation> TOperationFactory::CreateOperation(std::int16_t Code) const {
    // The range check has to come first, as it keeps a bad code from indexing the array. An empty
    // entry also gives null, where calling it would throw.
    if (!validCode(Code) || !creators()[Code]) return nullptr;
    auto operation = creators()[Code]();
    // Set after the creator has run, so the code asked for wins over a value set in construction,
    // and one creator can serve several codes.
    if (operation) operation->DllType = Code;
    return operation;
}

void TOperationFactory::RegisterFamily(std::int16_t Code, TOperationCreator Creator) {
    if (!validCode(Code))
        throw std::out_of_range("family code " + std::to_string(Code) +
                                " is outside the factory table (0 to " +
                                std::to_string(FamilyCodeCount - 1) +
                                "): raise FamilyCodeCount in devbridge/src/UBasicClass.h");
    // A second registration replaces the first, and an empty Creator leaves the code unregistered.
    creators()[Code] = std::move(Creator);
}

void TOperationFactory::UnregisterFamily(std::int16_t Code) {
    // Unlike RegisterFamily, a code out of range is ignored. Objects already created are not
    // affected.
    if (validCode(Code)) creators()[Code] = nullptr;
}

bool TOperationFactory::IsRegistered(std::int16_t Code) {
    return validCode(Code) && static_cast<bool>(creators()[Code]);
}

namespace devbridge {

std::int32_t ProductWord(std::int32_t Word) {
    // For example 327680 (5 * 65536) gives 5, while 1200 is returned as it is.
    return Word > 65536 ? Word >> 16 : Word;
}

std::int32_t ProductSerial(std::int32_t A, std::int32_t B) {
    // Here A already has its value in the upper half and only B is shifted down: A = 131072 and B
    // = 196608 give 131072 + 3 = 131075, the same as the plain words 2 and 3 below.
    if (A > 65536 && B > 65536) return A + (B >> 16);
    // Wrapping: the two halves side by side.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(A) * 65536u +
                                     static_cast<std::uint32_t>(B));
}

}  // namespace devbridge
