/* Preloaded into the cluster's test servers: in some containers the replication library's
   request to keep a thread's default scheduling fails with ESRCH and the node aborts. Keeping
   the default needs nothing, so that request succeeds; every other one goes through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>

typedef int (*zq_setschedparam_fn)(pthread_t, int, const struct sched_param *);

int pthread_setschedparam(pthread_t thread, int policy, const struct sched_param *param)
{
    static zq_setschedparam_fn real;
    if (!real)
        real = (zq_setschedparam_fn)dlsym(RTLD_NEXT, "pthread_setschedparam");
    const int result = real ? real(thread, policy, param) : ENOSYS;
    if (result == ESRCH && policy == SCHED_OTHER && param->sched_priority == 0)
        return 0;
    return result;
}
