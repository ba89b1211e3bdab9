#pragma once
#include <array>
#include <atomic>
#include <climits>
#include <memory>

namespace qb {

// Values of code points up to U+10FFFF, a page of 256 made on first use. Readers need no lock:
// a plane's page table and a page are published once and never change hands afterwards.
class TLazyCodeTable {
public:
  static constexpr int kUnknown = INT_MIN;
  TLazyCodeTable() = default;
  TLazyCodeTable(const TLazyCodeTable&) = delete;
  TLazyCodeTable& operator=(const TLazyCodeTable&) = delete;
  ~TLazyCodeTable() {
    for (auto& plane : planes_)
      if (Plane* p = plane.load(std::memory_order_acquire)) {
        for (auto& page : p->pages)
          delete page.load(std::memory_order_acquire);
        delete p;
      }
  }

  // A slot that exists from now on (c at most U+10FFFF), kUnknown until stored.
  std::atomic<int>& Slot(char32_t c) {
    Plane* plane = publish(planes_[c >> 16]);
    return publish(plane->pages[(c >> 8) & 0xFF])->v[c & 0xFF];
  }

private:
  struct Page {
    std::array<std::atomic<int>, 256> v;
    Page() {
      for (auto& x : v)
        x.store(kUnknown, std::memory_order_relaxed);
    }
  };
  struct Plane {
    std::array<std::atomic<Page*>, 256> pages{};
  };
  template <class T> static T* publish(std::atomic<T*>& ref) {
    T* cur = ref.load(std::memory_order_acquire);
    if (!cur) {
      auto fresh = std::make_unique<T>();
      if (ref.compare_exchange_strong(cur, fresh.get(), std::memory_order_acq_rel))
        cur = fresh.release();
    }
    return cur;
  }
  std::array<std::atomic<Plane*>, 17> planes_{};
};

} // namespace qb
