#pragma once
#include <functional>

namespace nuvra {
// Queues a function to run on the main (GTK) thread; safe from any thread.
void run_on_main(std::function<void()> fn);
}  // namespace nuvra
