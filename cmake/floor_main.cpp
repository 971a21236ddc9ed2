// The program each floor's library is linked into whole, with only the floors below it: a
// call from the floor to one above it is an undefined reference here.
int main() {
  return 0;
}
