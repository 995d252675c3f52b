/*
 * Hands out rising turn numbers and tracks which turns have ended, so a waiter goes on once every
 * smaller number is done.
 */
#include "common/EventOrder.h"

#include <utility>

CEventOrder::Turn& CEventOrder::Turn::operator=(Turn&& other) noexcept {
  if (this != &other) {
    // The turn being overwritten ends first, so a replaced turn never holds back later ones.
    Done();
    m_pOrder = std::exchange(other.m_pOrder, nullptr);
    m_nNumber = other.m_nNumber;
  }
  return *this;
}

bool CEventOrder::Turn::Wait(std::chrono::milliseconds limit) const {
  if (m_pOrder == nullptr) {
    return true;
  }
  std::unique_lock lock(m_pOrder->m_mutex);
  return m_pOrder->m_cv.wait_for(lock, limit,
                                 [this] { return m_pOrder->m_nFirstOpen >= m_nNumber; });
}

void CEventOrder::Turn::Done() {
  CEventOrder* order = std::exchange(m_pOrder, nullptr);
  if (order == nullptr) {
    return;
  }
  {
    std::lock_guard lock(order->m_mutex);
    order->m_setEndedAhead.insert(m_nNumber);
    // Example: turns 0 to 2 are taken and 1 ends first, so it sits in the set. When 0 ends, both
    // are drained and m_nFirstOpen becomes 2.
    while (!order->m_setEndedAhead.empty() &&
           *order->m_setEndedAhead.begin() == order->m_nFirstOpen) {
      order->m_setEndedAhead.erase(order->m_setEndedAhead.begin());
      ++order->m_nFirstOpen;
    }
  }
  order->m_cv.notify_all();
}

CEventOrder::Turn CEventOrder::Take() {
  std::lock_guard lock(m_mutex);
  return Turn(this, m_nNext++);
}
