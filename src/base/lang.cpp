/*
 * Keeps the program's language index in a relaxed atomic, starting as Russian.
 */
#include "lang.h"

#include <atomic>

namespace {
std::atomic<int> g_index{lang::Russian};
}

lang::Index lang::current() { return Index(g_index.load(std::memory_order_relaxed)); }
void lang::set(Index index) { g_index.store(index, std::memory_order_relaxed); }
