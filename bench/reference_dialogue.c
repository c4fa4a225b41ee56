/* The same dialogue as a plain C program with stdio: the yardstick for what one whole run
 * of rectangle may cost. Its texts are the program's own (reference_texts.h, which
 * bench/reference_texts.py makes from src/texts.hpp); built with -fexec-charset=CP1251, it
 * writes the same bytes. */
#include <locale.h>
#include <stdio.h>

#include "reference_texts.h"

int main(void) {
  float length = 0.0f;
  float width = 0.0f;
  setlocale(LC_CTYPE, "rus");
  fputs(REFERENCE_kBanner, stdout);
  fputs(REFERENCE_kLayoutNotice, stdout);
  fputs(REFERENCE_kLengthPrompt, stdout);
  fflush(stdout);
  if (scanf("%f", &length) == 1) {
    fputs(REFERENCE_kWidthPrompt, stdout);
    fflush(stdout);
    if (scanf("%f", &width) != 1) width = 0.0f;
  } else {
    fputs(REFERENCE_kWidthPrompt, stdout);
  }
  float area = length * width;
  float sum = width + length;
  float perimeter = sum + sum;
  fputs(REFERENCE_kAreaLabel, stdout);
  printf("%g", area);
  fputs(REFERENCE_kPerimeterLabel, stdout);
  printf("%g", perimeter);
  fflush(stdout);
  return 0;
}
