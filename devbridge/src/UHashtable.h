#pragma once
// String-to-string hash table of the chip families (program type -> input multiplexer).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct THashItem {
    std::unique_ptr<THashItem> Next;
    std::string Key;
    std::string Value;
};

class THashTable {
public:
    explicit THashTable(std::int32_t Count);
    virtual ~THashTable();
    THashTable(const THashTable&) = delete;
    THashTable& operator=(const THashTable&) = delete;

    // A key added twice shadows its older entry.
    void AddItem(std::string_view Key, std::string_view Value);
    // The first entry whose key matches exactly, or nullptr.
    const THashItem* FindItem(std::string_view Key) const;
    // The value of the key, or the empty text.
    std::string GetValue(std::string_view Key) const;
    void ClearItems();

    virtual std::uint32_t HashOf(std::string_view Key) const;

    const std::vector<std::string>& Keys() const { return Keys_; }
    std::size_t BucketCount() const { return Buckets.size(); }

private:
    std::size_t BucketOf(std::string_view Key) const;

    std::vector<std::unique_ptr<THashItem>> Buckets;
    std::vector<std::string> Keys_;
};
