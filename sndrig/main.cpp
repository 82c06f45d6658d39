#include <cstdio>

int main() {
    std::puts("sndrig: no test cases are built yet");
    return 0;
}
