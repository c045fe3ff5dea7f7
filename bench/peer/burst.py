"""A burst of phones: CLIENTS connections opened at once, each asks one
child dashboard and then stays open and idle until every answer is in.
Prints the answers' latency (from the start of the connect to the last
byte of the reply) as p50, p99 and max in milliseconds, and how many failed.

    python3 burst.py PORT TOKEN [CLIENTS]
"""
import asyncio
import sys
import time


async def one(port, request, started, times, idle):
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
    except OSError:
        return False
    try:
        writer.write(request)
        head = await reader.readuntil(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n"):
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":", 1)[1])
        await reader.readexactly(length)
        times.append(time.perf_counter() - started)
        ok = head.startswith(b"HTTP/1.1 200")
        await idle.wait()
        return ok
    except (OSError, asyncio.IncompleteReadError, asyncio.LimitOverrunError):
        return False
    finally:
        writer.close()


async def main():
    port, token = int(sys.argv[1]), sys.argv[2]
    clients = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    request = ("GET /api/child/dashboard HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer %s\r\n\r\n"
               % token).encode()
    times, idle = [], asyncio.Event()
    started = time.perf_counter()
    tasks = [asyncio.create_task(one(port, request, started, times, idle)) for _ in range(clients)]
    while len(times) < clients and not all(t.done() for t in tasks) and time.perf_counter() - started < 30:
        await asyncio.sleep(0.01)
    idle.set()
    results = await asyncio.gather(*tasks)
    times.sort()
    pick = lambda q: times[min(len(times) - 1, int(q * len(times)))] * 1000 if times else float("nan")
    print("burst %d clients: p50 %.0f ms, p99 %.0f ms, max %.0f ms, failed %d"
          % (clients, pick(0.50), pick(0.99), pick(1.0), results.count(False)))


asyncio.run(main())
