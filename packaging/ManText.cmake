# cmake -DGROFF=groff -DCOL=col -DPAGE=page.1 -DTEXT=page.txt -P ManText.cmake
# Renders a manual page as plain UTF-8 text with CR LF line ends, for
# readers on Windows without man: no bold or underline, no escape sequences,
# no tabs, no hyphenation; the page's Windows parts in place of its Linux
# ones (the register WIN).
execute_process(COMMAND ${GROFF} -man -Tutf8 -P-c -rLL=78n -rHY=0 -rWIN=1 ${PAGE}
                COMMAND ${COL} -bx
                OUTPUT_VARIABLE text RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "groff or col failed on ${PAGE}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
