#pragma once
// ddectl list: every service and topic offered on the bus, as a wildcard connect finds them.

// The exit code: 0, also when nothing is offered; no answer within timeoutMs (from the bus), or
// no session bus, otherwise.
int RunList(bool json, long timeoutMs);
