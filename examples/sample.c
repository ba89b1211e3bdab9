/* sample.c: what Quorbel makes of source code. */
#include <stdio.h>

#define GREETING "Hello, <%Title%> & {world}\\n"

static int fib(int n)
{
	return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

int main(void)
{
	for (int i = 0; i < 10; ++i)
		printf("fib(%d) = %d\n", i, fib(i));
	printf(GREETING);
	return 0; /* see https://www.example.org/ for more */
}
