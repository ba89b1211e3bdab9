#pragma once
// A growable array of plain values for the document's big stores. It grows and trims with realloc,
// which moves a large block by remapping its pages instead of copying them: a store the size of
// the whole text never exists twice while a document loads.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace qb {

template <class T> class TPodArray {
  static_assert(std::is_trivially_copyable_v<T>);

public:
  TPodArray() = default;
  ~TPodArray() { std::free(p_); }
  TPodArray(const TPodArray& o) { assign(o); }
  TPodArray& operator=(const TPodArray& o) {
    if (this != &o) {
      clear();
      assign(o);
    }
    return *this;
  }
  TPodArray(TPodArray&& o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_) { o.p_ = nullptr, o.n_ = o.cap_ = 0; }
  TPodArray& operator=(TPodArray&& o) noexcept {
    std::swap(p_, o.p_);
    std::swap(n_, o.n_);
    std::swap(cap_, o.cap_);
    return *this;
  }

  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const T* data() const { return p_; }
  T* data() { return p_; }
  const T& operator[](std::size_t i) const { return p_[i]; }
  T& operator[](std::size_t i) { return p_[i]; }
  const T& back() const { return p_[n_ - 1]; }
  T& back() { return p_[n_ - 1]; }
  const T* begin() const { return p_; }
  const T* end() const { return p_ + n_; }

  void clear() { n_ = 0; }
  // Drops the first count values; the capacity stays for what comes next.
  void erase_front(std::size_t count) {
    count = std::min(count, n_);
    if (count == 0)
      return;
    std::memmove(p_, p_ + count, (n_ - count) * sizeof(T));
    n_ -= count;
  }
  void pop_back() { --n_; }
  void push_back(const T& v) {
    if (n_ == cap_)
      grow(n_ + 1);
    p_[n_++] = v;
  }
  void append(const T* v, std::size_t count) {
    if (n_ + count > cap_)
      grow(n_ + count);
    std::memcpy(p_ + n_, v, count * sizeof(T));
    n_ += count;
  }
  void reserve(std::size_t count) {
    if (count > cap_)
      resize_storage(count);
  }
  // Gives back the unused tail.
  void shrink_to_fit() {
    if (cap_ > n_)
      resize_storage(n_);
  }
  std::size_t capacity_bytes() const { return cap_ * sizeof(T); }

private:
  void assign(const TPodArray& o) {
    reserve(o.n_);
    if (o.n_)
      std::memcpy(p_, o.p_, o.n_ * sizeof(T));
    n_ = o.n_;
  }
  void grow(std::size_t need) { resize_storage(std::max({need, cap_ + cap_ / 2, std::size_t(16)})); }
  void resize_storage(std::size_t count) {
    if (count == 0) {
      std::free(p_);
      p_ = nullptr;
      cap_ = 0;
      return;
    }
    void* q = std::realloc(p_, count * sizeof(T));
    if (!q)
      throw std::bad_alloc();
    p_ = static_cast<T*>(q);
    cap_ = count;
  }

  T* p_ = nullptr;
  std::size_t n_ = 0;
  std::size_t cap_ = 0;
};

} // namespace qb
