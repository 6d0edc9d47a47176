// A small module for the checked loader's tests: it answers with the value it was built with;
// built with TINY_MODULE_UNRESOLVED it also calls a function that nothing defines.
extern "C" int tiny_module_value() {
  return TINY_MODULE_VALUE;
}

#ifdef TINY_MODULE_UNRESOLVED
extern "C" int tiny_module_nowhere();
extern "C" int tiny_module_call_nowhere() {
  return tiny_module_nowhere();
}
#endif
