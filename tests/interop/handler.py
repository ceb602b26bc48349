#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The interop device's page handler: the web server runs it (as the interpreter of "*.htm", a
CGI program) for every page the device serves once the login is checked.

The status page is made from the device's state; the save, reset-to-default, reboot and factory
targets answer as the simulator does and hand their action to the device's supervisor through
its control pipe. Every request is journaled as "http_request". The device's directory is found
from the page's own path (DIR/www/doc/NAME.htm), as a CGI program gets no other settings.
"""

import json
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journal  # noqa: E402


def simple_page(title, text):
    return "<HTML><HEAD><TITLE>%s</TITLE></HEAD><BODY>%s</BODY></HTML>\r\n" % (title, text)


def status_page(state):
    """The status page in the table layout of the 08/09 firmware, as the simulator writes it."""
    version = state["version"]
    text = "<SCRIPT LANGUAGE=\"JavaScript\">\r\n"
    text += "var st_sw_ver = \"%s\";\r\n" % version
    text += "</SCRIPT>\r\n"
    text += "</HEAD>\r\n<BODY>\r\n<TABLE BORDER=0 WIDTH=\"100%\">\r\n"
    text += "<TR><TD CLASS=Title COLSPAN=2>LAN</TD></TR>\r\n"
    text += ("<TR><TD CLASS=Label>IP Address</TD><TD ID=IpAddress_Value-3>%s</TD></TR>\r\n"
             % state["address"])
    text += ("<TR><TD CLASS=Label>MAC Address</TD><TD ID=MacAddress_Value-3>%s</TD></TR>\r\n"
             % state["mac"])
    text += ("<TR><TD CLASS=Label>Software Version</TD><TD ID=SwVersion_Value-3>%s</TD></TR>\r\n"
             % version)
    text += "</TABLE>\r\n"
    return ("<HTML>\r\n<HEAD>\r\n<TITLE>Device Status</TITLE>\r\n" + text
            + "</BODY>\r\n</HTML>\r\n")


def has_param(query, wanted):
    return wanted in query.split("&")


def answer(path, query, state):
    """(status, body, action) for a page under /doc/."""
    if path == "/doc/home.htm":
        return 200, status_page(state), None
    if path == "/doc/save.htm" and has_param(query, "writeparams=1"):
        return 200, simple_page("Save", "Settings saved."), "save"
    if path == "/doc/default.htm" and has_param(query, "resetdefault=1"):
        return (200, simple_page("Default", "Settings restored to factory defaults. Restarting."),
                "resetdefault")
    if path == "/doc/doreboot.htm":
        return 200, simple_page("Reboot", "Restarting."), "doreboot"
    if path in ("/doc/facboot.htm", "/doc/dofacdef.htm"):
        return (200, simple_page("Factory default", "Factory defaults restored. Restarting."),
                path[5:-4])
    if path == "/doc/default.htm":
        return (200, "<HTML><HEAD><TITLE>Setup</TITLE></HEAD><BODY>Quick setup</BODY></HTML>\r\n",
                None)
    return 404, simple_page("404", "404 Not Found"), None


def main():
    page = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.environ["SCRIPT_FILENAME"])
    top = os.path.dirname(os.path.dirname(os.path.dirname(page)))
    with open(os.path.join(top, "state.json")) as f:
        state = json.load(f)
    method = os.environ.get("REQUEST_METHOD", "GET")
    path = urllib.parse.unquote(os.environ.get("SCRIPT_NAME", ""))
    query = os.environ.get("QUERY_STRING", "")
    if method not in ("GET", "HEAD"):
        status, body, action = 501, simple_page("501", "501 Not Implemented"), None
    else:
        status, body, action = answer(path, query, state)
    reason = {200: "OK", 404: "Not Found", 501: "Not Implemented"}[status]
    head = "Status: %d %s\r\nContent-Type: text/html\r\n" % (status, reason)
    head += "Content-Length: %d\r\n\r\n" % len(body.encode())
    out = head + ("" if method == "HEAD" else body)
    # Journaled and handed over before the answer goes out: lighttpd ends the program as soon as
    # the length it announced has arrived. The supervisor lets the answer go out before it acts.
    journal.append(state["journal"], "http_request",
                   {"method": method, "path": path, "query": query, "authorised": True,
                    "status": status, "answer_bytes": len(out),
                    "peer": os.environ.get("REMOTE_ADDR", ""),
                    "server": os.environ.get("SERVER_SOFTWARE", "")})
    if action is not None:
        fd = os.open(os.path.join(top, "control"), os.O_WRONLY | os.O_NONBLOCK)
        try:
            os.write(fd, (action + "\n").encode())
        finally:
            os.close(fd)
    sys.stdout.write(out)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
