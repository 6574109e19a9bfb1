# needs: math
# statistics.geometric_mean, which stands on math.log and math.exp.
import statistics as st

print("%.5g %.5g %.5g" % (st.geometric_mean([54, 24, 36]), st.geometric_mean([1.5, 2, 8]), st.geometric_mean([4])))
for bad in ([], [1, 0], [2, -1]):
    try:
        st.geometric_mean(bad)
    except st.StatisticsError as e:
        print("StatisticsError", e)
