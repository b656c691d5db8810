#include "driver/main_sequence.h"

int main() {
  return varntess::runVarntess();
}
