// A library the install tests leave out of the install folder.
extern "C" int nv_standin_missing() { return 0; }
