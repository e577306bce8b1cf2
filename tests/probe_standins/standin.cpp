// A stand-in for the OpenCL probe program: writes "started <pid>" into
// "probe-standin.txt" in its current directory, sleeps ORU_STANDIN_SLEEP_MS,
// appends "done" and exits with ORU_STANDIN_EXIT_CODE.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

int main() {
  {
    std::ofstream file("probe-standin.txt");
    file << "started " << getpid() << "\n";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ORU_STANDIN_SLEEP_MS));
  {
    std::ofstream file("probe-standin.txt", std::ios::app);
    file << "done\n";
  }
  return ORU_STANDIN_EXIT_CODE;
}
