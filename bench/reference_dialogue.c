/* The same dialogue as a plain C program with stdio: the yardstick for what one whole run
 * of rectangle may cost. Built with -fexec-charset=CP1251, so it writes the same bytes. */
#include <locale.h>
#include <stdio.h>

int main(void) {
  float length = 0.0f;
  float width = 0.0f;
  setlocale(LC_CTYPE, "rus");
  fputs("                          *****Вычисление сторон прямоугольника*****\n\n", stdout);
  fputs(
      "Пожалуйста измените раскладку клавиатуры на английский язык(ALT+SHIFT или "
      "CTRL+SHIFT)на(ENG)\n\n",
      stdout);
  fputs("     Пожалуйста введите длину прямоугольника\n", stdout);
  fflush(stdout);
  if (scanf("%f", &length) == 1) {
    fputs("     Пожалуйста введите ширину прямоугольника\n", stdout);
    fflush(stdout);
    if (scanf("%f", &width) != 1) width = 0.0f;
  } else {
    fputs("     Пожалуйста введите ширину прямоугольника\n", stdout);
  }
  float area = length * width;
  float sum = width + length;
  float perimeter = sum + sum;
  fputs("     \nВаша площадь прямоугольника равна===", stdout);
  printf("%g", area);
  fputs("     \nВаш периметр прямоугольника равен===", stdout);
  printf("%g", perimeter);
  fflush(stdout);
  return 0;
}
