# 20 stations sending CoT bearings to the TAK mesh group for scripts/team-load.sh:
# team_load_sender.py FAST_SECONDS STEADY_SECONDS FAST_RATE
import socket, time, math, sys, datetime
N_STATIONS = 20
burst_secs = int(sys.argv[1])      # simulated seconds sent fast
steady_secs = int(sys.argv[2])     # then real time, 20 bearings a second
rate = float(sys.argv[3])          # bearings per second during the burst
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)
tx = (34.49, -119.69)
def iso(t):
    return datetime.datetime.fromtimestamp(t, datetime.timezone.utc).strftime('%Y-%m-%dT%H:%M:%S.%f')[:-3] + 'Z'
import random
random.seed(7)
def event(k, sec, taken):
    around = (k * 18.0 + sec * 0.05) * math.pi / 180
    km = 10 + 5 * ((k % 5) / 4.0)
    lat = tx[0] + km / 111.0 * math.cos(around)
    lon = tx[1] + km / (111.0 * math.cos(tx[0] * math.pi / 180)) * math.sin(around)
    brg = (math.degrees(math.atan2(-math.sin(around), -math.cos(around))) + 360 + random.gauss(0, 4)) % 360
    st = 'VAN%d' % (k + 1)
    now = time.time()
    t = iso(taken)
    return ('<event version="2.0" uid="Lumora.%s.brg.%d" type="u-rb-a" how="m-g" time="%s" start="%s" stale="%s">'
            '<point lat="%.7f" lon="%.7f" hae="9999999.0" ce="10.0" le="9999999.0"/><detail><range value="20000.0"/>'
            '<bearing value="%.1f"/><inclination value="0"/><rangeUnits value="1"/><bearingUnits value="0"/><northRef value="0"/>'
            '<strokeColor value="-16776961"/><strokeWeight value="3.0"/><contact callsign="%s-%d"/>'
            '<__lumora station="%s" seq="%d" time="%s" lat="%.7f" lon="%.7f" brg="%.2f" excluded="0"/></detail></event>'
            % (st, sec + 1, iso(now), iso(now), iso(now + 7200), lat, lon, brg, st, sec + 1, st, sec + 1, t, lat, lon, brg)).encode()
start = time.time()
total = burst_secs + steady_secs
sent = 0
for sec in range(total):
    taken = start - burst_secs + sec
    for k in range(N_STATIONS):
        s.sendto(event(k, sec, min(taken, time.time())), ('239.2.3.1', 6969))
        sent += 1
    if sec < burst_secs:
        # pace the burst
        target = start + sent / rate
        d = target - time.time()
        if d > 0: time.sleep(d)
    else:
        if sec == burst_secs:
            print('STEADY', time.time(), flush=True)
            steady0 = time.time()
        d = steady0 + (sec - burst_secs + 1) - time.time()
        if d > 0: time.sleep(d)
print('DONE', sent, flush=True)
