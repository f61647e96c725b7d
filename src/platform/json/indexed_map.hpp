/*
 * The class privately inherits a vector of key/value pairs and re-exports only its read-side and
 * capacity operations. Every addition goes through append, which keeps index_ in step, and erase
 * rebuilds the later members in place and shifts their stored positions. Lookups go through
 * position, which searches index_ once indexed_ is set and otherwise scans the members with
 * equal_to. Once indexed, the map stays indexed until clear, even when erase shrinks it below
 * kIndexFrom. Comparisons look only at the members, so the index never affects equality or order.
 */
#pragma once
// The object type of json::Json: members in insertion order, like the library's ordered_map, so
// records are written in the order they were built. Past a few members a sorted index of the
// keys stands beside the members, so a lookup or an insertion costs log n instead of n and an
// object of n keys is read in n log n, whatever the order of its keys.
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace halvek::json {

// The four parameters match what the library expects of an object map type; the comparator is
// accepted but never used, and order stays insertion order.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class IndexedMap : private std::vector<std::pair<const Key, T>, Allocator> {
 public:
  using key_type = Key;
  using mapped_type = T;
  using Container = std::vector<std::pair<const Key, T>, Allocator>;
  using iterator = typename Container::iterator;
  using const_iterator = typename Container::const_iterator;
  using reverse_iterator = typename Container::reverse_iterator;
  using const_reverse_iterator = typename Container::const_reverse_iterator;
  using size_type = typename Container::size_type;
  using difference_type = typename Container::difference_type;
  using value_type = typename Container::value_type;
  using allocator_type = typename Container::allocator_type;
  using reference = typename Container::reference;
  using const_reference = typename Container::const_reference;
  using key_compare = std::equal_to<>;

  // Objects smaller than this are searched member by member.
  static constexpr size_type kIndexFrom = 32;

  IndexedMap() noexcept(noexcept(Container())) : Container{} {}
  explicit IndexedMap(const Allocator& alloc) noexcept(noexcept(Container(alloc))) : Container{alloc} {}
  template <class It>
  IndexedMap(It first, It last, const Allocator& alloc = Allocator()) : Container{alloc} {
    insert(first, last);
  }
  IndexedMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator()) : Container{alloc} {
    insert(init.begin(), init.end());
  }

  using Container::back;
  using Container::begin;
  using Container::capacity;
  using Container::cbegin;
  using Container::cend;
  using Container::crbegin;
  using Container::crend;
  using Container::empty;
  using Container::end;
  using Container::front;
  using Container::get_allocator;
  using Container::max_size;
  using Container::rbegin;
  using Container::rend;
  using Container::reserve;
  using Container::size;

  // The plain vector view, without the index, used by the comparison operators.
  const Container& members() const { return *this; }

  template <class K, std::enable_if_t<nlohmann::detail::is_usable_as_key_type<key_compare, key_type, K>::value ||
                                          std::is_same_v<std::decay_t<K>, key_type>,
                                      int> = 0>
  std::pair<iterator, bool> emplace(K&& key, T&& t) {
    // A key already present returns its member unchanged and leaves `t` unmoved, with false.
    if (const size_type at = position(key); at != npos) return {begin() + static_cast<difference_type>(at), false};
    return {append(std::forward<K>(key), std::move(t)), true};
  }
  std::pair<iterator, bool> emplace(const key_type& key, T&& t) { return emplace<const key_type&>(key, std::move(t)); }

  // The non-const operator[] inserts a default T for an absent key; the const overloads go through
  // at and throw instead.
  T& operator[](const key_type& key) { return emplace(key, T{}).first->second; }
  template <class K,
            std::enable_if_t<nlohmann::detail::is_usable_as_key_type<key_compare, key_type, K>::value, int> = 0>
  T& operator[](K&& key) {
    return emplace(std::forward<K>(key), T{}).first->second;
  }
  const T& operator[](const key_type& key) const { return at(key); }
  template <class K,
            std::enable_if_t<nlohmann::detail::is_usable_as_key_type<key_compare, key_type, K>::value, int> = 0>
  const T& operator[](K&& key) const {
    return at(key);
  }

  // Throws std::out_of_range through checked when the key is absent.
  T& at(const key_type& key) { return checked(position(key))->second; }
  template <class K,
            std::enable_if_t<nlohmann::detail::is_usable_as_key_type<key_compare, key_type, K>::value, int> = 0>
  T& at(K&& key) {
    return checked(position(key))->second;
  }
  const T& at(const key_type& key) const { return checked(position(key))->second; }
  template <class K,
            std::enable_if_t<nlohmann::detail::is_usable_as_key_type<key_compare, key_type, K>::value, int> = 0>
  const T& at(K&& key) const {
    return checked(position(key))->second;
  }

  // Keys are unique, so the count is only ever 0 or 1.
  size_type count(const key_type& key) const { return position(key) == npos ? 0 : 1; }
  template <class K,
            std::enable_if_t<nlohmann::detail::is_usable_as_key_type<key_compare, key_type, K>::value, int> = 0>
  size_type count(K&& key) const {
    return position(key) == npos ? 0 : 1;
  }

  // An absent key gives end().
  iterator find(const key_type& key) { return iterator_at(position(key)); }
  template <class K,
            std::enable_if_t<nlohmann::detail::is_usable_as_key_type<key_compare, key_type, K>::value, int> = 0>
  iterator find(K&& key) {
    return iterator_at(position(key));
  }
  const_iterator find(const key_type& key) const { return iterator_at(position(key)); }
  template <class K,
            std::enable_if_t<nlohmann::detail::is_usable_as_key_type<key_compare, key_type, K>::value, int> = 0>
  const_iterator find(K&& key) const {
    return iterator_at(position(key));
  }

  size_type erase(const key_type& key) { return erase_key(key); }
  template <class K,
            std::enable_if_t<nlohmann::detail::is_usable_as_key_type<key_compare, key_type, K>::value, int> = 0>
  size_type erase(K&& key) {
    return erase_key(key);
  }
  iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
  iterator erase(iterator first, iterator last) {
    // An empty range returns at once and leaves the index untouched.
    if (first == last) return first;
    const auto offset = static_cast<size_type>(std::distance(begin(), first));
    const auto removed = static_cast<size_type>(std::distance(first, last));
    // Erased keys leave the index while they can still be read, then every position past the range
    // moves down. With 40 members and positions 5 and 6 erased, removed is 2, so the member
    // indexed at 7 becomes 5.
    if (indexed_) {
      for (auto it = first; it != last; ++it) index_.erase(it->first);
      for (auto& [key, at] : index_)
        if (at >= offset + removed) at -= removed;
    }
    // Keys are const: later members are built again in the freed places, as ordered_map does.
    for (auto it = first; std::next(it, static_cast<difference_type>(removed)) != end(); ++it) {
      it->~value_type();
      new (&*it) value_type{std::move(*std::next(it, static_cast<difference_type>(removed)))};
    }
    // The tail now holds only moved-from members and is cut off.
    Container::resize(size() - removed);
    // The result points at the member that now stands where the first erased one was, or at end().
    return begin() + static_cast<difference_type>(offset);
  }

  // Appends a member whose key the caller knows to be absent: a small object does no lookup.
  template <class K, class V>
  reference emplace_back(K&& key, V&& value) {
    // Key and value are converted to key_type and T; there is no lookup, so the caller alone
    // ensures the key is new.
    return *append(key_type(std::forward<K>(key)), T(std::forward<V>(value)));
  }

  // Dropping the index as well means a refilled map starts with linear search again.
  void clear() noexcept {
    Container::clear();
    index_.clear();
    indexed_ = false;
  }

  std::pair<iterator, bool> insert(value_type&& value) { return emplace(value.first, std::move(value.second)); }
  // The copy overload also keeps the first value of a key, copying the value only when the key is
  // new.
  std::pair<iterator, bool> insert(const value_type& value) {
    if (const size_type at = position(value.first); at != npos)
      return {begin() + static_cast<difference_type>(at), false};
    return {append(value.first, T(value.second)), true};
  }
  template <class InputIt, class = std::enable_if_t<std::is_convertible_v<
                               typename std::iterator_traits<InputIt>::iterator_category, std::input_iterator_tag>>>
  void insert(InputIt first, InputIt last) {
    // Keys already present, including repeats within the range itself, are skipped.
    for (auto it = first; it != last; ++it) {
      const auto& [key, value] = *it;
      if (position(key) == npos) append(key_type(key), T(value));
    }
  }

  // Members are compared in order, so the same keys inserted in different orders compare unequal.
  friend bool operator==(const IndexedMap& a, const IndexedMap& b) { return a.members() == b.members(); }
  friend bool operator<(const IndexedMap& a, const IndexedMap& b) { return a.members() < b.members(); }

 private:
  // The marker for an absent key, returned by position.
  static constexpr size_type npos = static_cast<size_type>(-1);

  template <class K>
  size_type position(const K& key) const {
    // index_ uses std::less<>, so a key of any comparable type K is found without building a Key.
    if (indexed_) {
      const auto it = index_.find(key);
      return it == index_.end() ? npos : it->second;
    }
    // Below the threshold, a linear scan with equal_to<> that returns the first match.
    for (size_type i = 0; i < size(); ++i)
      if (key_compare{}(Container::operator[](i).first, key)) return i;
    return npos;
  }

  iterator iterator_at(size_type at) { return at == npos ? end() : begin() + static_cast<difference_type>(at); }
  const_iterator iterator_at(size_type at) const {
    return at == npos ? end() : begin() + static_cast<difference_type>(at);
  }
  // Shared by the at() overloads; an absent position becomes std::out_of_range.
  iterator checked(size_type at) {
    if (at == npos) throw std::out_of_range("key not found");
    return begin() + static_cast<difference_type>(at);
  }
  const_iterator checked(size_type at) const {
    if (at == npos) throw std::out_of_range("key not found");
    return begin() + static_cast<difference_type>(at);
  }

  template <class K>
  size_type erase_key(const K& key) {
    // Finds the key's position first and erases that single member, answering 1, or 0 when it is
    // absent.
    const size_type at = position(key);
    if (at == npos) return 0;
    erase(begin() + static_cast<difference_type>(at));
    return 1;
  }

  // Adds a member known to be absent.
  template <class K>
  iterator append(K&& key, T&& t) {
    // The member is pushed first, so its position is size() - 1 when the index records it.
    Container::emplace_back(std::forward<K>(key), std::move(t));
    // If recording the index entry or building the index throws, the new member is popped again,
    // so members and index never disagree.
    try {
      if (indexed_)
        index_.emplace(Container::back().first, size() - 1);
      else if (size() >= kIndexFrom)
        build_index();
    } catch (...) {
      Container::pop_back();
      throw;
    }
    return std::prev(end());
  }

  // Built in a local map and moved in, so a throw partway leaves index_ and indexed_ as they were.
  void build_index() {
    std::map<Key, size_type, std::less<>> index;
    for (size_type i = 0; i < size(); ++i) index.emplace_hint(index.end(), Container::operator[](i).first, i);
    index_ = std::move(index);
    indexed_ = true;
  }

  // Key to position, for every member while `indexed_`.
  std::map<Key, size_type, std::less<>> index_;
  // Set only by build_index and cleared only by clear.
  bool indexed_ = false;
};

}  // namespace halvek::json
