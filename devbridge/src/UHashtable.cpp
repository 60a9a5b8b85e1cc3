/*
 * Chained hash table with a fixed bucket count: a key's hash picks the bucket, and the chain there
 * is searched from the newest entry back. Keys_ lists the keys in the order of adding, with
 * repeats.
 */
#include "UHashtable.h"

#include <bit>

// A table without buckets would divide by zero on every lookup; it gets one.
THashTable::THashTable(std::int32_t Count)
    : Buckets(Count > 0 ? static_cast<std::size_t>(Count) : 1) {}

THashTable::~THashTable() {
    ClearItems();
}

std::uint32_t THashTable::HashOf(std::string_view Key) const {
    std::uint32_t h = 0;
    // With 7 buckets, "10" goes from 0x31 to 0xC4 ^ 0x30 = 244, which is bucket 6.
    for (unsigned char b : Key) h = std::rotl(h, 2) ^ b;
    return h;
}

std::size_t THashTable::BucketOf(std::string_view Key) const {
    return HashOf(Key) % Buckets.size();
}

void THashTable::AddItem(std::string_view Key, std::string_view Value) {
    auto item = std::make_unique<THashItem>();
    item->Key = Key;
    item->Value = Value;
    auto& head = Buckets[BucketOf(Key)];
    // The old chain must move into Next before head is overwritten, or its entries would be
    // destroyed.
    item->Next = std::move(head);
    head = std::move(item);
    Keys_.emplace_back(Key);
}

const THashItem* THashTable::FindItem(std::string_view Key) const {
    for (const THashItem* item = Buckets[BucketOf(Key)].get(); item; item = item->Next.get())
        if (item->Key == Key) return item;
    return nullptr;
}

std::string THashTable::GetValue(std::string_view Key) const {
    const THashItem* item = FindItem(Key);
    return item ? item->Value : std::string();
}

void THashTable::ClearItems() {
    for (auto& head : Buckets) {
        // Unlink iteratively so long chains do not recurse in the destructors.
        while (head) head = std::move(head->Next);
    }
    Keys_.clear();
}
