#include <cstdio>

int main() {
    std::fputs("jivex: the terminal host is not built yet\n", stderr);
    return 1;
}
