// Keeps analytics posts in the order of the moments they report, although each is posted
// on a thread of its own and some wait for a slow country lookup.
//
// At the moment it reports, a caller takes a turn; the thread that posts later waits for
// its turn (every earlier turn done) before it sends, and ends its turn when the post is
// over. A turn that is dropped unused ends too, so no later post waits for it. Safe from
// any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

class CEventOrder {
 public:
  class Turn {
   public:
    Turn() = default;
    Turn(Turn&& other) noexcept { *this = std::move(other); }
    Turn& operator=(Turn&& other) noexcept;
    ~Turn() { Done(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    // Blocks until every earlier turn has ended, or `limit` has passed (then the order is
    // given up for this post rather than holding it back for ever). True when it was its
    // turn. A turn without an order returns at once.
    bool Wait(std::chrono::milliseconds limit) const;
    // Ends the turn; later calls do nothing.
    void Done();

   private:
    friend class CEventOrder;
    Turn(CEventOrder* order, std::uint64_t number) : m_pOrder(order), m_nNumber(number) {}
    CEventOrder* m_pOrder = nullptr;
    std::uint64_t m_nNumber = 0;
  };

  Turn Take();

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::uint64_t m_nNext = 0;                // the number the next Take hands out
  std::uint64_t m_nFirstOpen = 0;           // every turn below this one has ended
  std::set<std::uint64_t> m_setEndedAhead;  // ended turns above m_nFirstOpen
};
