// A program that cannot start where its library is missing: the system's loader refuses
// it before main, as it would a build for another machine.
extern "C" int nv_standin_missing();
int main() { return nv_standin_missing(); }
