// A C# caller driving the bridge from many threads while collections are forced: a static call
// repeated from several threads, a long single-thread loop, and every agent operation on private and
// shared objects with host data conversions. Exits 1 on any wrong result, 3 through a watchdog.
using System;
using System.Diagnostics;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using Korrand.Gorix;

namespace Stress
{
    /// The static method the repeated call reaches.
    public static class Arith
    {
        public static int Add(int a, int b) => a + b;
    }

    /// Host data, live counts and watchdogs from the stress host library (libStressHost.so beside this
    /// program); descriptors and handles are its pointers.
    static class Host
    {
        const string Lib = "StressHost";
        [DllImport(Lib)] public static extern IntPtr StressDescriptor(int which);
        [DllImport(Lib)] public static extern void StressRelease(IntPtr td);
        [DllImport(Lib)] public static extern IntPtr StressNewF64Array(double[] values, int count);
        [DllImport(Lib)] public static extern int StressReadF64Array(IntPtr handle, [Out] double[] values, int capacity);
        [DllImport(Lib)] public static extern IntPtr StressNewString(byte[] utf8, int length);
        [DllImport(Lib)] public static extern int StressReadString(IntPtr handle, [Out] byte[] utf8, int capacity);
        [DllImport(Lib)] public static extern int StressDispose(IntPtr td, ref IntPtr datum);
        [DllImport(Lib)] public static extern IntPtr StressWatchdogStart(string name, int seconds);
        [DllImport(Lib)] public static extern void StressWatchdogStop(IntPtr watchdog);
        [DllImport(Lib)] public static extern void StressLive([Out] long[] counts);
        [DllImport("Korrand.Gorix")] public static extern long GorixLiveObjectIds();

        public static string Live()
        {
            var counts = new long[6];
            StressLive(counts);
            return string.Join(",", counts) + " ids " + GorixLiveObjectIds();
        }
    }

    /// Failures from any thread: counted, the first few kept.
    static class Failures
    {
        static readonly object s_lock = new object();
        static readonly StringBuilder s_first = new StringBuilder();
        static int s_count;

        public static int Count { get { lock (s_lock) return s_count; } }
        public static string Summary { get { lock (s_lock) return s_first.ToString(); } }

        public static void Add(string what)
        {
            lock (s_lock)
            {
                if (s_count++ < 10)
                    s_first.AppendLine(what);
            }
        }
    }

    /// A Calc of the Members fixture whose state the test knows.
    sealed class Calc
    {
        public ObjectId Id;
        public int Value;
        public string Label;
    }

    /// What every thread uses: the agent, descriptors, and Calcs never written after set-up.
    sealed class Shared
    {
        public DomainAgent Agent;
        public IntPtr I32 = Host.StressDescriptor(0), F64 = Host.StressDescriptor(1),
                      F64Array = Host.StressDescriptor(2), Text = Host.StressDescriptor(3);
        public Calc[] Calcs = new Calc[4];
    }

    /// One thread's share of the mix: its own Calcs, which only it writes, and the shared ones.
    unsafe sealed class Worker
    {
        const int Own = 4;
        static readonly string[] Pieces = { "a", "Z", " ", "\u00e9", "\u20ac", "\U0001D11E", "7", "\\" };
        static readonly int[] NoFlags = new int[0];
        readonly int m_index;
        readonly Shared m_shared;
        readonly Random m_random;
        readonly Calc[] m_own = new Calc[Own];
        long m_round;
        public long Operations;

        public Worker(int index, Shared shared)
        {
            m_index = index;
            m_shared = shared;
            m_random = new Random(1000 + index);
        }

        DomainAgent Agent => m_shared.Agent;

        public void Run(long operations)
        {
            try
            {
                for (int k = 0; k < Own; ++k)
                    m_own[k] = Create(Next());
                while (Operations < operations)
                {
                    ++m_round;
                    switch (m_random.Next(8))
                    {
                    case 0: ReplaceOwn(); break;
                    case 1: StaticMethod(); break;
                    case 2: InstanceMethod(); break;
                    case 3: Property(); break;
                    case 4: Field(); break;
                    case 5: StaticMembers(); break;
                    case 6: F64Array(); break;
                    case 7: Text(); break;
                    }
                }
                foreach (var c in m_own)
                    Free(c.Id);
            }
            catch (Exception e)
            {
                Fail("threw " + e);
            }
        }

        int Next() => m_random.Next(-1000000, 1000001);

        void Fail(string what) => Failures.Add("thread " + m_index + " round " + m_round + ": " + what);

        void Check(bool ok, string what)
        {
            if (!ok)
                Fail(what);
        }

        void CheckEqual<T>(T actual, T expected, string what)
        {
            if (!Equals(actual, expected))
                Fail(what + ": got " + actual + ", expected " + expected);
        }

        /// A new identifier for a boxed int: through the host conversion or the identifier's constructor.
        ObjectId Box(int value)
        {
            ++Operations;
            if (m_random.Next(2) == 0)
                return new ObjectId((object)value);
            return Agent.ConvertToDNType((IntPtr)(&value), m_shared.I32, null);
        }

        /// The int target of the identifier, which is freed: through the host conversion or a read.
        int Unbox(ObjectId id)
        {
            ++Operations;
            if (m_random.Next(2) == 0)
            {
                int datum = 0;
                Agent.ConvertToGXType(ref id, (IntPtr)(&datum), m_shared.I32, true);
                Check(id.IsNull, "the freed slot is null");
                return datum;
            }
            int value = (int)Agent.GetInstance(id);
            Free(id);
            return value;
        }

        void Free(ObjectId id)
        {
            ++Operations;
            Agent.FreeInstance(id, 0);
        }

        ObjectId NewText(string text)
        {
            ++Operations;
            byte[] bytes = Encoding.UTF8.GetBytes(text);
            IntPtr h = Host.StressNewString(bytes, bytes.Length);
            ObjectId id = Agent.ConvertToDNType((IntPtr)(&h), m_shared.Text, "System.String");
            Host.StressDispose(m_shared.Text, ref h);
            return id;
        }

        string TextOf(ObjectId id)
        {
            ++Operations;
            return (string)Agent.GetInstance(id);
        }

        Calc AnyCalc() => m_random.Next(2) == 0 ? m_own[m_random.Next(Own)] : m_shared.Calcs[m_random.Next(m_shared.Calcs.Length)];

        Calc Create(int value)
        {
            var args = new[] { Box(value) };
            var id = ObjectId.Zero;
            ++Operations;
            Agent.CreateInstance("Members", null, "Members.Calc", NoFlags, ref args, ref id);
            Free(args[0]);
            ++Operations;
            Check(Agent.IsDownCastOK(id, "Members", "Members.Calc"), "a new Calc is a Calc");
            var slot = ObjectId.Zero;
            ++Operations;
            Agent.GetSetField(0, "Members", null, "Members.Calc", id, "Value", true, ref slot);
            CheckEqual(Unbox(slot), value, "Value of a new Calc");
            return new Calc { Id = id, Value = value, Label = "label" };
        }

        void ReplaceOwn()
        {
            int k = m_random.Next(Own);
            Free(m_own[k].Id);
            m_own[k] = Create(Next());
        }

        void StaticMethod()
        {
            int x = Next();
            var ids = new[] { ObjectId.Zero, Box(x) };
            ++Operations;
            Agent.InvokeMethod(1, "Members", null, "Members.Calc", ObjectId.Zero, "Twice", new[] { null, "System.Int32" },
                               NoFlags, ref ids);
            CheckEqual(Unbox(ids[0]), unchecked(2 * x), "Twice");
            Free(ids[1]);
        }

        void InstanceMethod()
        {
            Calc c = AnyCalc();
            int a = Next(), b = Next();
            var ids = new[] { ObjectId.Zero, Box(a), Box(b) };
            ++Operations;
            Agent.InvokeMethod(0, "Members", null, m_random.Next(2) == 0 ? "Members.Calc" : null, c.Id, "Add",
                               new[] { null, "System.Int32", "System.Int32" }, NoFlags, ref ids);
            CheckEqual(Unbox(ids[0]), unchecked(c.Value + a + b), "Add");
            Free(ids[1]);
            Free(ids[2]);
        }

        void Property()
        {
            Calc c = m_shared.Calcs[m_random.Next(m_shared.Calcs.Length)];
            if (m_random.Next(2) == 0)
            {
                c = m_own[m_random.Next(Own)];
                c.Label = "t" + m_index + " r" + m_round;
                ObjectId value = NewText(c.Label);
                ++Operations;
                Agent.InvokeProperty(0, "Members", null, "Members.Calc", c.Id, "Label", "System.String", false, ref value);
                Free(value);
            }
            var read = ObjectId.Zero;
            ++Operations;
            Agent.InvokeProperty(0, "Members", null, "Members.Calc", c.Id, "Label", "System.String", true, ref read);
            CheckEqual(TextOf(read), c.Label, "Label");
            Free(read);
        }

        void Field()
        {
            Calc c = m_shared.Calcs[m_random.Next(m_shared.Calcs.Length)];
            if (m_random.Next(2) == 0)
            {
                c = m_own[m_random.Next(Own)];
                c.Value = Next();
                ObjectId value = Box(c.Value);
                ++Operations;
                Agent.GetSetField(0, "Members", null, null, c.Id, "Value", false, ref value);
                Free(value);
            }
            var read = ObjectId.Zero;
            ++Operations;
            Agent.GetSetField(0, "Members", null, "Members.Calc", c.Id, "Value", true, ref read);
            CheckEqual(Unbox(read), c.Value, "Value");
        }

        void StaticMembers()
        {
            var text = ObjectId.Zero;
            ++Operations;
            Agent.InvokeProperty(1, "Members", null, "Members.Calc", ObjectId.Zero, "StaticText", "System.String", true, ref text);
            CheckEqual(TextOf(text), "initial", "StaticText");
            Free(text);
            var count = ObjectId.Zero;
            ++Operations;
            Agent.GetSetField(1, "Members", null, "Members.Calc", ObjectId.Zero, "StaticCount", true, ref count);
            CheckEqual(Unbox(count), 0, "StaticCount");
        }

        void F64Array()
        {
            var values = new double[1 + m_random.Next(64)];
            for (int i = 0; i < values.Length; ++i)
                values[i] = m_index * 1e6 + m_round + i * 0.25 - m_random.Next(1000) * 1e-3;
            IntPtr input = Host.StressNewF64Array(values, values.Length);
            ++Operations;
            ObjectId array = Agent.ConvertToDNType((IntPtr)(&input), m_shared.F64Array, null);
            Host.StressDispose(m_shared.F64Array, ref input);
            // One element read back through the managed array's own method.
            int at = m_random.Next(values.Length);
            var ids = new[] { ObjectId.Zero, Box(at) };
            ++Operations;
            Agent.InvokeMethod(0, "mscorlib", null, "System.Array", array, "GetValue", new[] { null, "System.Int32" },
                               NoFlags, ref ids);
            Free(ids[1]);
            double element = 0;
            ++Operations;
            Agent.ConvertToGXType(ref ids[0], (IntPtr)(&element), m_shared.F64, true);
            if (element != values[at])
                Fail("Array.GetValue: got " + element.ToString("R") + ", expected " + values[at].ToString("R"));
            IntPtr output = IntPtr.Zero;
            ++Operations;
            Agent.ConvertToGXType(ref array, (IntPtr)(&output), m_shared.F64Array, true);
            Check(array.IsNull, "the freed slot is null");
            var written = new double[values.Length];
            CheckEqual(Host.StressReadF64Array(output, written, written.Length), values.Length, "f64 array count");
            for (int i = 0; i < values.Length; ++i)
            {
                if (written[i] != values[i])
                {
                    Fail("f64 array element " + i + ": got " + written[i].ToString("R") + ", expected " + values[i].ToString("R"));
                    break;
                }
            }
            Host.StressDispose(m_shared.F64Array, ref output);
        }

        void Text()
        {
            var text = new StringBuilder();
            for (int n = 1 + m_random.Next(40); n > 0; --n)
                text.Append(Pieces[m_random.Next(Pieces.Length)]);
            string s = text.ToString();
            ObjectId id = NewText(s);
            CheckEqual(TextOf(id), s, "string read");
            IntPtr output = IntPtr.Zero;
            ++Operations;
            Agent.ConvertToGXType(ref id, (IntPtr)(&output), m_shared.Text, true);
            var bytes = new byte[256];
            int length = Host.StressReadString(output, bytes, bytes.Length);
            CheckEqual(length >= 0 ? Encoding.UTF8.GetString(bytes, 0, length) : null, s, "string written back");
            Host.StressDispose(m_shared.Text, ref output);
        }
    }

    static class Program
    {
        const int Threads = 16;
        const long OperationsPerThread = 10000;
        static readonly Stopwatch s_clock = Stopwatch.StartNew();
        static volatile bool s_collecting;
        static long s_collections;

        /// Runs the body on `threads` threads while another forces collections, under a watchdog.
        static void Phase(string name, int threads, int seconds, Action<int> body)
        {
            IntPtr watchdog = Host.StressWatchdogStart("stress_managed: " + name, seconds);
            long collectionsBefore = Interlocked.Read(ref s_collections);
            var clock = Stopwatch.StartNew();
            s_collecting = true;
            var collector = new Thread(() =>
            {
                // A pause between collections, so that a single worker is not starved by them.
                while (s_collecting)
                {
                    GC.Collect();
                    Interlocked.Increment(ref s_collections);
                    Thread.Sleep(1);
                }
            });
            collector.Start();
            var workers = new Thread[threads];
            for (int t = 0; t < threads; ++t)
            {
                int index = t;
                workers[t] = new Thread(() =>
                {
                    try { body(index); }
                    catch (Exception e) { Failures.Add(name + " thread " + index + " threw " + e); }
                });
                workers[t].Start();
            }
            foreach (var w in workers)
                w.Join();
            s_collecting = false;
            collector.Join();
            Console.WriteLine("stress_managed: {0}: {1} threads, {2} collections forced, {3:F1} s", name, threads,
                              Interlocked.Read(ref s_collections) - collectionsBefore, clock.Elapsed.TotalSeconds);
            Host.StressWatchdogStop(watchdog);
        }

        /// Arith.Add(a, b) through InvokeMethod, as the original report made it; checks the sum.
        static void AddThroughAgent(DomainAgent agent, int a, int b)
        {
            var ids = new[] { ObjectId.Zero, new ObjectId((object)a), new ObjectId((object)b) };
            agent.InvokeMethod(1, "ManagedStress", null, "Stress.Arith", ObjectId.Zero, "Add",
                               new[] { null, "System.Int32", "System.Int32" }, new int[3], ref ids);
            int sum = (int)ids[0].Target;
            if (sum != a + b)
                Failures.Add("Add(" + a + ", " + b + ") gave " + sum);
            foreach (var id in ids)
                id.Dispose();
        }

        static unsafe int Main()
        {
            // The whole run, set-up and checks included; each phase has a shorter one of its own.
            IntPtr watchdog = Host.StressWatchdogStart("stress_managed", 280);
            var agent = new DomainAgent();
            agent.Init(new ObjectId(agent), true);
            var shared = new Shared { Agent = agent };
            string liveBefore = Host.Live();

            Phase("8 threads x 2000 static calls", 8, 120, t =>
            {
                for (int i = 0; i < 2000; ++i)
                    AddThroughAgent(agent, t * 10000 + i, i);
            });
            Phase("1 thread x 100000 static calls", 1, 120, t =>
            {
                for (int i = 0; i < 100000; ++i)
                    AddThroughAgent(agent, i, -2 * i);
            });

            for (int k = 0; k < shared.Calcs.Length; ++k)
            {
                int value = 1000 + k;
                var args = new[] { new ObjectId((object)value) };
                var id = ObjectId.Zero;
                agent.CreateInstance("Members", null, "Members.Calc", new int[0], ref args, ref id);
                args[0].Dispose();
                var label = new ObjectId((object)("shared " + k));
                agent.InvokeProperty(0, "Members", null, "Members.Calc", id, "Label", "System.String", false, ref label);
                label.Dispose();
                shared.Calcs[k] = new Calc { Id = id, Value = value, Label = "shared " + k };
            }
            var mix = new Worker[Threads];
            for (int t = 0; t < Threads; ++t)
                mix[t] = new Worker(t, shared);
            Phase("every operation", Threads, 150, t => mix[t].Run(OperationsPerThread));
            long operations = 0;
            foreach (var w in mix)
                operations += w.Operations;
            foreach (var c in shared.Calcs)
                agent.FreeInstance(c.Id, 0);

            string liveAfter = Host.Live();
            if (liveAfter != liveBefore)
                Failures.Add("live counts (gxrt handles, pointers, paths, cookies, descriptor references, variants; ids) " +
                             liveBefore + " before, " + liveAfter + " after");
            string mode = Environment.GetEnvironmentVariable("MONO_THREADS_SUSPEND");
            Console.WriteLine("stress_managed ({0} mode): {1} threads, {2} operations in the mix, {3} static calls, " +
                              "{4} collections forced, {5:F1} s", string.IsNullOrEmpty(mode) ? "default" : mode, Threads,
                              operations, 8 * 2000 + 100000, Interlocked.Read(ref s_collections), s_clock.Elapsed.TotalSeconds);
            foreach (IntPtr td in new[] { shared.I32, shared.F64, shared.F64Array, shared.Text })
                Host.StressRelease(td);
            Host.StressWatchdogStop(watchdog);
            if (Failures.Count == 0)
                return 0;
            Console.Error.WriteLine("stress_managed: {0} failures; the first:\n{1}", Failures.Count, Failures.Summary);
            return 1;
        }
    }
}
