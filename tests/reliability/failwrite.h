// Arming the write-failure library from a program linked with it (see failwrite.cpp).
#pragma once

extern "C" {
// Counts calls on files below dir from the first whose path contains `from` (empty: at once)
// and makes the n-th fail with err (n 0: none). Resets the count.
void failwrite_arm(const char *dir, const char *from, long n, int err);
long failwrite_calls();  // counted calls since arming
int failwrite_injected(); // 1 once the failure was injected
}
