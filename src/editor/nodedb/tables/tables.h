// The tables of the node database. The node table is kept in ascending node order and indexed
// by node number (a two-level page index: one page of 256 entries per high byte), so a lookup
// is O(1) and walking the table in order needs no sort. The callout and contact tables keep
// their own order (insertion at the head) beside an index of the same kind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>

#include "editor/nodedb/tables/arena.h"
#include "editor/nodedb/tables/records.h"

namespace karv::editor {

// Records by 16-bit number. Key 0 is never stored and never found.
template <typename T>
class PagedIndex {
 public:
  static constexpr uint32_t kEnd = 65536;
  static constexpr size_t kPageBytes = 256 * sizeof(T*);

  T* find(uint16_t key) const {
    T** page = pages_[key >> 8];
    return page != nullptr ? page[key & 255] : nullptr;
  }
  // Whether key holds a record, from a bit map small enough to stay in the cache (the list
  // readers ask this of every connection's target).
  bool contains(uint16_t key) const { return (present_[key >> 6] >> (key & 63) & 1) != 0; }
  size_t size() const { return size_; }
  bool hasPage(uint16_t key) const { return pages_[key >> 8] != nullptr; }
  // Installs the page for key (a zeroed block of kPageBytes) when it has none.
  void installPage(uint16_t key, void* page) { pages_[key >> 8] = static_cast<T**>(page); }
  // Stores value under key; the page must be installed and key must be free and not 0.
  void insert(uint16_t key, T* value) {
    pages_[key >> 8][key & 255] = value;
    present_[key >> 6] |= uint64_t{1} << (key & 63);
    ++size_;
  }
  void erase(uint16_t key) {
    T** page = pages_[key >> 8];
    if (page == nullptr || page[key & 255] == nullptr) return;
    page[key & 255] = nullptr;
    present_[key >> 6] &= ~(uint64_t{1} << (key & 63));
    --size_;
  }
  void clear() {
    pages_.fill(nullptr);
    present_.fill(0);
    size_ = 0;
  }
  // The smallest key >= from that holds a record, or kEnd (a walk of the bit map).
  uint32_t nextKey(uint32_t from) const {
    if (from >= kEnd) return kEnd;
    uint32_t w = from >> 6;
    uint64_t bits = present_[w] & (~uint64_t{0} << (from & 63));
    while (bits == 0) {
      if (++w == present_.size()) return kEnd;
      bits = present_[w];
    }
    return w << 6 | static_cast<uint32_t>(__builtin_ctzll(bits));
  }
  // The largest key <= from that holds a record, or kEnd.
  uint32_t previousKey(uint32_t from) const {
    if (from >= kEnd) from = kEnd - 1;
    uint32_t w = from >> 6;
    unsigned top = from & 63;
    uint64_t bits = present_[w] & (top == 63 ? ~uint64_t{0} : (uint64_t{1} << (top + 1)) - 1);
    while (bits == 0) {
      if (w == 0) return kEnd;
      bits = present_[--w];
    }
    return w << 6 | static_cast<uint32_t>(63 - __builtin_clzll(bits));
  }

 private:
  std::array<T**, 256> pages_{};
  std::array<uint64_t, 1024> present_{};  // bit key: key holds a record
  size_t size_ = 0;
};

// All nodes of a network, ascending by number. Iterating visits them in that order; adding a
// node while iterating is safe (the iterator holds a node number, not a position).
class NodeTable {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = NodeRecord;
    using difference_type = std::ptrdiff_t;
    using pointer = NodeRecord*;
    using reference = NodeRecord&;

    iterator() = default;
    iterator(const PagedIndex<NodeRecord>* index, uint32_t key) : index_(index), key_(key) {}
    NodeRecord& operator*() const { return *index_->find(static_cast<uint16_t>(key_)); }
    NodeRecord* operator->() const { return index_->find(static_cast<uint16_t>(key_)); }
    iterator& operator++() {
      key_ = index_->nextKey(key_ + 1);
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& other) const { return key_ == other.key_; }

   private:
    const PagedIndex<NodeRecord>* index_ = nullptr;
    uint32_t key_ = PagedIndex<NodeRecord>::kEnd;
  };

  iterator begin() const { return iterator(&index_, index_.nextKey(1)); }
  iterator end() const { return iterator(&index_, PagedIndex<NodeRecord>::kEnd); }

  // The node with this number; null for 0 and for absent numbers.
  NodeRecord* find(uint16_t number) const { return index_.find(number); }
  size_t size() const { return index_.size(); }
  bool empty() const { return index_.size() == 0; }
  // First and last node; null when the table is empty.
  NodeRecord* first() const { return at(index_.nextKey(1)); }
  NodeRecord* last() const { return at(index_.previousKey(PagedIndex<NodeRecord>::kEnd)); }
  // The node after / before the given number in table order; null at either end.
  NodeRecord* next(uint16_t number) const { return at(index_.nextKey(uint32_t{number} + 1)); }
  NodeRecord* previous(uint16_t number) const {
    return number <= 1 ? nullptr : at(index_.previousKey(uint32_t{number} - 1));
  }

  // For the node database: the index the records are linked into.
  PagedIndex<NodeRecord>& index() { return index_; }
  void clear() { index_.clear(); }

 private:
  NodeRecord* at(uint32_t key) const {
    return key == PagedIndex<NodeRecord>::kEnd ? nullptr : index_.find(static_cast<uint16_t>(key));
  }

  PagedIndex<NodeRecord> index_;
};

// A table kept in insertion order at the head (until it is sorted), with an index by number.
// Used for the callout table and the contact table.
template <typename T>
class HeadTable {
 public:
  using Entries = std::deque<T*>;

  // The entry with this number (the first from the head); null for 0 and for absent numbers.
  T* find(uint16_t number) const { return index_.find(number); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The entries in table order, head first.
  const Entries& entries() const { return entries_; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  // For the node database.
  Entries& order() { return entries_; }
  PagedIndex<T>& index() { return index_; }
  void clear() {
    entries_.clear();
    index_.clear();
  }

 private:
  Entries entries_;
  PagedIndex<T> index_;
};

// The callout entries of a network; order is insertion order until sortCallouts.
using CalloutTable = HeadTable<CalloutRecord>;

// The global contact table that the routing files are built with. It owns its memory; clear
// it with clearContacts when the routing files are written.
struct ContactTable {
  HeadTable<ContactRecord> records;
  TableArena memory;
};

}  // namespace karv::editor
