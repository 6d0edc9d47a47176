// Linked with both revisions of core.proto; it must never link.
int main() {
  return 0;
}
