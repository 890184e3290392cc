#ifndef MESSAGE_INTAKE_H
#define MESSAGE_INTAKE_H

/* Checks, dumps and decodes one received block and runs the outputs. */
void printMessage(const unsigned char *message, int length);

#endif
