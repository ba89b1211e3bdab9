#pragma once
// A growable array of plain values for the document's big stores. It grows and trims with realloc,
// which moves a large block by remapping its pages instead of copying them: a store the size of
// the whole text never exists twice while a document loads. Dropping the front only moves a start
// offset; the dead front is given back once it outgrows the values still held, so a document read
// page by page costs each character one move at most.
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
  TPodArray(TPodArray&& o) noexcept : p_(o.p_), off_(o.off_), n_(o.n_), cap_(o.cap_) {
    o.p_ = nullptr, o.off_ = o.n_ = o.cap_ = 0;
  }
  TPodArray& operator=(TPodArray&& o) noexcept {
    std::swap(p_, o.p_);
    std::swap(off_, o.off_);
    std::swap(n_, o.n_);
    std::swap(cap_, o.cap_);
    return *this;
  }

  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const T* data() const { return p_ + off_; }
  T* data() { return p_ + off_; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& back() const { return data()[n_ - 1]; }
  T& back() { return data()[n_ - 1]; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + n_; }

  void clear() { off_ = n_ = 0; }
  // Drops the first count values; the capacity stays for what comes next.
  void erase_front(std::size_t count) {
    count = std::min(count, n_);
    off_ += count;
    n_ -= count;
    if (n_ == 0)
      off_ = 0;
    else if (off_ > n_)
      compact();
  }
  void pop_back() { --n_; }
  void push_back(const T& v) {
    if (off_ + n_ == cap_)
      grow(n_ + 1);
    data()[n_++] = v;
  }
  void append(const T* v, std::size_t count) {
    if (count == 0)
      return;
    if (off_ + n_ + count > cap_)
      grow(n_ + count);
    std::memcpy(data() + n_, v, count * sizeof(T));
    n_ += count;
  }
  void reserve(std::size_t count) {
    if (off_ + count > cap_) {
      compact();
      if (count > cap_)
        resize_storage(count);
    }
  }
  // Gives back the unused tail and the dead front.
  void shrink_to_fit() {
    compact();
    if (cap_ > n_)
      resize_storage(n_);
  }
  std::size_t capacity_bytes() const { return cap_ * sizeof(T); }

private:
  void assign(const TPodArray& o) {
    reserve(o.n_);
    if (o.n_)
      std::memcpy(data(), o.data(), o.n_ * sizeof(T));
    n_ = o.n_;
  }
  // Moves the held values to the start of the block.
  void compact() {
    if (off_ == 0)
      return;
    std::memmove(p_, p_ + off_, n_ * sizeof(T));
    off_ = 0;
  }
  // Room for need values: the dead front is reused when it is a fair share of the block (a move of
  // what is held, paid for by the drops that made it), else the block grows.
  void grow(std::size_t need) {
    const bool reuse = need <= cap_ && off_ * 2 >= n_;
    compact();
    if (reuse)
      return;
    resize_storage(std::max({need, cap_ + cap_ / 2, std::size_t(16)}));
  }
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
  std::size_t off_ = 0; // dead values before the first held one
  std::size_t n_ = 0;
  std::size_t cap_ = 0;
};

} // namespace qb
